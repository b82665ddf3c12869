/*
 * Serves the composition suite for two published versions. Both hand back a composition's own
 * item, and version 25 also adds a null layer, recording an undo step that removes it again.
 * Handles are the host's own objects cast to the opaque types: a composition handle points at a
 * Composition, and the item handle points at the item member inside it. Every slot filled here
 * goes through guarded, so an exception comes back as an error code.
 */
#include <string>

#include "hostsim/host.h"
#include "hostsim/suites/guarded.h"
#include "hostsim/suites/published_suite.h"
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
  // A unit below 0x80 is kept as is, so "Null 1" passes unchanged, while 'é' (0xE9) becomes "?".
  for (; *text != 0; ++text) s.push_back(*text < 0x80 ? static_cast<char>(*text) : '?');
  return s;
}

A_Err createNullInComp(const A_UTF16Char* name, AEGP_CompH comp, const A_Time*, AEGP_LayerH* layer) {
  if (name == nullptr || comp == nullptr || layer == nullptr) return kAegpBadArgument;
  *layer = nullptr;
  SimulatedHost& host = SimulatedHost::active();
  if (host.faults().noNullCreation) return kAegpNotFound;
  Layer& created = host.project().addNullLayer(*reinterpret_cast<Composition*>(comp), narrow(name));
  // The undo step holds the host and the new layer by reference and removes exactly that layer.
  host.recordUndo([&host, &created] { host.project().removeLayer(created); });
  *layer = reinterpret_cast<AEGP_LayerH>(&created);
  return kAegpOk;
}

}  // namespace

const void* compSuite25() {
  // The 44 is the published slot count; every slot not set below stays a trap.
  static const PublishedSuite<AEGP_CompSuite11, 44> suite([] {
    AEGP_CompSuite11 s{};
    s.AEGP_GetItemFromComp = guarded<getItemFromComp>;
    s.AEGP_CreateNullInComp = guarded<createNullInComp>;
    return s;
  }());
  return suite.table();
}

// Version 26 has the same slots as 25 where the module reaches; this host implements the first two there.
const void* compSuite26() {
  // Only the item slot is filled, so a call to AEGP_CreateNullInComp through version 26 reaches
  // the trap.
  static const PublishedSuite<AEGP_CompSuite12, 44> suite([] {
    AEGP_CompSuite12 s{};
    s.AEGP_GetItemFromComp = guarded<getItemFromComp>;
    return s;
  }());
  return suite.table();
}

}  // namespace stratova::hostsim
