#include <string>

#include "hostsim/host.h"
#include "hostsim/suites/suite_tables.h"

namespace stratova::hostsim {

namespace {

A_Err getItemFromComp(AEGP_CompH comp, AEGP_ItemH* item) {
  if (comp == nullptr || item == nullptr) return kAegpBadArgument;
  *item = reinterpret_cast<AEGP_ItemH>(&reinterpret_cast<Composition*>(comp)->item);
  return kAegpOk;
}

// UTF-16 text to the host's narrow names; units above 0x7F become '?'.
std::string narrow(const A_UTF16Char* text) {
  std::string s;
  for (; *text != 0; ++text) s.push_back(*text < 0x80 ? static_cast<char>(*text) : '?');
  return s;
}

A_Err createNullInComp(const A_UTF16Char* name, AEGP_CompH comp, const A_Time*, AEGP_LayerH* layer) {
  if (name == nullptr || comp == nullptr || layer == nullptr) return kAegpBadArgument;
  *layer = nullptr;
  SimulatedHost& host = SimulatedHost::active();
  if (host.faults().noNullCreation) return kAegpNotFound;
  Layer& created = host.project().addNullLayer(*reinterpret_cast<Composition*>(comp), narrow(name));
  host.recordUndo([&host, &created] { host.project().removeLayer(created); });
  *layer = reinterpret_cast<AEGP_LayerH>(&created);
  return kAegpOk;
}

}  // namespace

const AEGP_CompSuite& compSuite() {
  static const AEGP_CompSuite suite{getItemFromComp, createNullInComp};
  return suite;
}

}  // namespace stratova::hostsim
