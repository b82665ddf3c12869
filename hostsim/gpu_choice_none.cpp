// A build whose module has no GPU backend: no device to promise.
#include "hostsim/gpu_choice.h"

namespace stratova::hostsim {

std::string gpuDriverRoomShortfall() {
  return "";
}

std::string findAnyComputeDevice() {
  return "";
}

}  // namespace stratova::hostsim
