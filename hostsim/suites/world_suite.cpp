#include "hostsim/host.h"
#include "hostsim/suites/suite_tables.h"

namespace stratova::hostsim {

namespace {
PF_Err getPixelFormat(const PF_EffectWorld* world, PF_PixelFormat* format) {
  if (world == nullptr || format == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
  return SimulatedHost::active().worldFormat(world, *format) ? PF_Err_NONE : PF_Err_BAD_CALLBACK_PARAM;
}
}  // namespace

const PF_WorldSuite2& worldSuite() {
  static const PF_WorldSuite2 suite{getPixelFormat};
  return suite;
}

}  // namespace stratova::hostsim
