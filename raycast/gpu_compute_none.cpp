// The GPU backend of a platform without a compute interface: the GPU is never ready, and every frame is
// cast on the CPU.
#include "raycast/gpu_compute.h"

namespace stratova {

struct GpuBackendObjects {};

GpuCompute& gpuCompute() {
  static GpuCompute state;
  return state;
}

bool ensureGpuReady() {
  GpuCompute& gpu = gpuCompute();
  if (gpu.initAttempted) return gpu.initSucceeded;
  gpu.initAttempted = true;
  gpu.initSucceeded = false;
  return false;
}

bool castFrameGpu(float* out, const float* srcPixels, int32_t, int32_t, const KernelConstants* cbHead,
                  const PackedInstance* packed, const float*) {
  if (!out || !srcPixels || !cbHead || !packed) return false;
  std::lock_guard<std::mutex> lock(gpuCompute().mutex);
  ensureGpuReady();  // remembers that no device exists
  return false;
}

void releaseGpuObjects() {}

void shutdownGpu() {
  GpuCompute& gpu = gpuCompute();
  std::lock_guard<std::mutex> lock(gpu.mutex);
  releaseGpuObjects();
  gpu.initAttempted = false;
  gpu.initSucceeded = false;
}

}  // namespace stratova
