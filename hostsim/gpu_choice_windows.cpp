// On Windows the module's GPU interface is Direct3D 11, which this host does not probe: it promises no
// device (the GPU choice itself reaches the module through the host's GPU choice suite, as on Linux).
#include "hostsim/gpu_choice.h"

namespace stratova::hostsim {

std::string findAnyComputeDevice() {
  return "";
}

}  // namespace stratova::hostsim
