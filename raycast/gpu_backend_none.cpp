// The backend of a platform without a GPU interface: no device is ever made, every frame is cast on the CPU.
#include "raycast/gpu_backend.h"

namespace stratova {

struct GpuBackendObjects {};

namespace gpu_backend {

GpuBackendObjects* createObjects(GpuDeviceChoice) {
  return nullptr;
}
bool dispatch(GpuBackendObjects&, const GpuDispatch&) {
  return false;
}
void destroyObjects(GpuBackendObjects*) {}

}  // namespace gpu_backend
}  // namespace stratova
