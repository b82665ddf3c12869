/*
 * Serves the effect suite's dispose call for versions 4 and 5. It releases the effect references
 * that the PF interface suite allocates and lowers the host's count of outstanding references to
 * match.
 */
#include "hostsim/host.h"
#include "hostsim/suites/guarded.h"
#include "hostsim/suites/published_suite.h"
#include "hostsim/suites/stream_objects.h"
#include "hostsim/suites/suite_tables.h"

namespace stratova::hostsim {

namespace {
A_Err disposeEffect(AEGP_EffectRefH effect) {
  if (effect == nullptr) return kAegpBadArgument;
  // Deletes the object made by getNewEffectForEffect; each reference must be disposed exactly
  // once, and one never disposed stays in the count.
  delete reinterpret_cast<EffectRefObject*>(effect);
  SimulatedHost::active().countObject(&OutstandingObjects::effectRefs, -1);
  return kAegpOk;
}
}  // namespace

const void* effectSuite4() {
  static const PublishedSuite<AEGP_EffectSuite4, 22> suite([] {
    AEGP_EffectSuite4 s{};
    s.AEGP_DisposeEffect = guarded<disposeEffect>;
    return s;
  }());
  return suite.table();
}

const void* effectSuite5() {
  static const PublishedSuite<AEGP_EffectSuite5, 23> suite([] {
    AEGP_EffectSuite5 s{};
    s.AEGP_DisposeEffect = guarded<disposeEffect>;
    return s;
  }());
  return suite.table();
}

}  // namespace stratova::hostsim
