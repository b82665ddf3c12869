/*
 * Serves the world suite's one implemented call, which reports the pixel format the simulated host
 * records for a world.
 */
#include "hostsim/host.h"
#include "hostsim/suites/guarded.h"
#include "hostsim/suites/published_suite.h"
#include "hostsim/suites/suite_tables.h"

namespace stratova::hostsim {

namespace {
PF_Err getPixelFormat(const PF_EffectWorld* world, PF_PixelFormat* format) {
  if (world == nullptr || format == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
  // When the host has no format for the world, the call returns bad callback param and the format
  // is not trusted by the caller.
  return SimulatedHost::active().worldFormat(world, *format) ? PF_Err_NONE : PF_Err_BAD_CALLBACK_PARAM;
}
}  // namespace

const void* worldSuite2() {
  // The 3 is the published slot count; the other two slots stay traps.
  static const PublishedSuite<PF_WorldSuite2, 3> suite([] {
    PF_WorldSuite2 s{};
    s.PF_GetPixelFormat = guarded<getPixelFormat>;
    return s;
  }());
  return suite.table();
}

}  // namespace stratova::hostsim
