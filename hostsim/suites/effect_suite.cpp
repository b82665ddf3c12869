#include "hostsim/host.h"
#include "hostsim/suites/stream_objects.h"
#include "hostsim/suites/suite_tables.h"

namespace stratova::hostsim {

namespace {
A_Err disposeEffect(AEGP_EffectRefH effect) {
  if (effect == nullptr) return kAegpBadArgument;
  delete reinterpret_cast<EffectRefObject*>(effect);
  SimulatedHost::active().countObject(&OutstandingObjects::effectRefs, -1);
  return kAegpOk;
}
}  // namespace

const AEGP_EffectSuite& effectSuite() {
  static const AEGP_EffectSuite suite{disposeEffect};
  return suite;
}

}  // namespace stratova::hostsim
