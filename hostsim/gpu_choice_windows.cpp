// On Windows the module chooses its Direct3D 11 device itself and reads no environment: the host has no
// choice to pass on, and no device it could promise.
#include "hostsim/gpu_choice.h"

namespace stratova::hostsim {

void applyGpuChoice(GpuChoice) {}

std::string findAnyComputeDevice() {
  return "";
}

}  // namespace stratova::hostsim
