#include "hostsim/host.h"
#include "hostsim/suites/suite_tables.h"
#include "sdk/stratova_gpu_suite.h"

namespace stratova::hostsim {

namespace {
A_Err getGpuChoice(Stratova_GpuChoice* choice) {
  if (choice == nullptr) return kAegpBadArgument;
  switch (SimulatedHost::active().gpuChoice()) {
    case GpuChoice::Off:
      *choice = Stratova_GpuChoice_OFF;
      break;
    case GpuChoice::Any:
      *choice = Stratova_GpuChoice_ANY;
      break;
    case GpuChoice::HardwareOnly:
      *choice = Stratova_GpuChoice_HARDWARE_ONLY;
      break;
  }
  return kAegpOk;
}
}  // namespace

const void* gpuChoiceSuite1() {
  static const Stratova_GpuChoiceSuite1 suite{getGpuChoice};
  return &suite;
}

}  // namespace stratova::hostsim
