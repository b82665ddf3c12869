// What a platform's GPU interface provides to the shared GPU state: making the device and the compiled
// kernel, one dispatch over a frame, and releasing them. Exactly one backend is built into the module.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "raycast/gpu_device_choice.h"
#include "raycast/kernel_layout.h"

namespace stratova {

struct GpuBackendObjects;

// The buffers of one dispatch, their element counts already at least 1.
struct GpuDispatch {
  const KernelConstants* constants;  // the complete block, all 128 bytes
  const PackedInstance* instances;
  size_t instanceCount;
  const std::function<void(float*)>* fillSource;  // writes sourceCount floats into the upload
  size_t sourceCount;
  const float* field;  // the distances, or one float 0
  size_t fieldCount;
  const std::function<void(const float*)>* takeCast;  // receives the outCount floats read back
  size_t outCount;
};

// How a dispatch ended. A lost device cannot cast again: the caller releases it.
enum class DispatchOutcome { Cast, Failed, DeviceLost };

namespace gpu_backend {

// The device, its context and the compiled kernel on a device the choice allows (never None), or null when
// any of them cannot be made (everything made on the way is released again), with whyNot saying which and
// why, the compiler's log included. The caller holds the GpuCompute mutex.
GpuBackendObjects* createObjects(GpuDeviceChoice choice, std::string& whyNot);

// Runs the kernel over the frame, the source written into the upload by d.fillSource, and hands the result
// to d.takeCast; any other outcome than Cast never calls takeCast and says why in whyNot (with the
// interface's code). Nothing of the frame stays bound or allocated when it returns. The caller holds the
// GpuCompute mutex.
DispatchOutcome dispatch(GpuBackendObjects& objects, const GpuDispatch& d, std::string& whyNot);

// Releases the kernel, then the context, then the device.
void destroyObjects(GpuBackendObjects* objects);

}  // namespace gpu_backend
}  // namespace stratova
