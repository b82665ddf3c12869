/*
 * Serves the program's own GPU choice suite. Version 1 tells the module which GPU choice the
 * simulated host offers. Version 2 adds a call through which the module reports, once per command,
 * what cast the frame and why it was not the GPU. Both tables are plain structs with every slot
 * filled, so there are no trap slots.
 */
#include "hostsim/command_context.h"
#include "hostsim/host.h"
#include "hostsim/suites/suite_tables.h"
#include "sdk/stratova_gpu_suite.h"

namespace stratova::hostsim {

namespace {
A_Err getGpuChoice(Stratova_GpuChoice* choice) {
  if (choice == nullptr) return kAegpBadArgument;
  // Maps the host's enum onto the SDK's constants; a value outside the three cases leaves *choice
  // as the caller passed it.
  switch (SimulatedHost::active().offeredGpuChoice()) {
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

// Kept with the command it was made in, for the render's result. One report per command.
A_Err reportFrameCaster(PF_ProgPtr ref, Stratova_FrameCaster caster, const A_char* reason) {
  CommandContext* context = CommandContext::from(ref);
  // Only values from GPU to NOTHING inclusive are accepted, and a missing context or reason is
  // refused before anything is stored.
  if (context == nullptr || reason == nullptr || caster < Stratova_FrameCaster_GPU ||
      caster > Stratova_FrameCaster_NOTHING)
    return kAegpBadArgument;
  // A second report in the same command is logged as a violation and refused, and the first report
  // is kept.
  if (context->caster != FrameCaster::Unreported) {
    context->host.reportViolation("the module reported the caster of one frame twice");
    return kAegpBadArgument;
  }
  context->caster = caster == Stratova_FrameCaster_GPU   ? FrameCaster::Gpu
                    : caster == Stratova_FrameCaster_CPU ? FrameCaster::Cpu
                                                         : FrameCaster::Nothing;
  context->whyNotGpu = reason;
  return kAegpOk;
}
}  // namespace

const void* gpuChoiceSuite1() {
  static const Stratova_GpuChoiceSuite1 suite{getGpuChoice};
  return &suite;
}

const void* gpuChoiceSuite2() {
  static const Stratova_GpuChoiceSuite2 suite{getGpuChoice, reportFrameCaster};
  return &suite;
}

}  // namespace stratova::hostsim
