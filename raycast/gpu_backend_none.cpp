// The backend of a platform without a GPU interface: no device is ever made, every frame is cast on the CPU.
#include "raycast/gpu_backend.h"

namespace stratova {

struct GpuBackendObjects {};

namespace gpu_backend {

GpuBackendObjects* createObjects(GpuDeviceChoice, std::string& whyNot) {
  whyNot = "this build of the module has no GPU interface";
  return nullptr;
}
DispatchOutcome dispatch(GpuBackendObjects&, const GpuDispatch&, std::string& whyNot) {
  whyNot = "this build of the module has no GPU interface";
  return DispatchOutcome::Failed;
}
void destroyObjects(GpuBackendObjects*) {}

}  // namespace gpu_backend
}  // namespace stratova
