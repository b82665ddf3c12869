/*
 * Serves the utility suite's registration and undo-group calls, each passing straight to the
 * simulated host. Registration gives the module a plugin id for the name it registers under. The
 * undo-group calls open and close a group on the host.
 */
#include "hostsim/host.h"
#include "hostsim/suites/guarded.h"
#include "hostsim/suites/published_suite.h"
#include "hostsim/suites/suite_tables.h"

namespace stratova::hostsim {

namespace {
A_Err registerWithAegp(AEGP_GlobalRefcon, const A_char* name, AEGP_PluginID* id) {
  if (name == nullptr || id == nullptr) return kAegpBadArgument;
  *id = SimulatedHost::active().registerPlugin(name);
  return kAegpOk;
}
A_Err startUndoGroup(const A_char* name) {
  if (name == nullptr) return kAegpBadArgument;
  SimulatedHost::active().startUndoGroup(name);
  return kAegpOk;
}
A_Err endUndoGroup() {
  // There is no argument to check, so this always returns ok; any rule about matching start and
  // end lies with the host.
  SimulatedHost::active().endUndoGroup();
  return kAegpOk;
}
}  // namespace

const void* utilitySuite13() {
  static const PublishedSuite<AEGP_UtilitySuite6, 33> suite([] {
    AEGP_UtilitySuite6 s{};
    s.AEGP_StartUndoGroup = guarded<startUndoGroup>;
    s.AEGP_EndUndoGroup = guarded<endUndoGroup>;
    s.AEGP_RegisterWithAEGP = guarded<registerWithAegp>;
    return s;
  }());
  return suite.table();
}

}  // namespace stratova::hostsim
