// The process-wide GPU state and the dispatch of the ray-casting kernel over one frame. Every answer is a
// boolean: false means the frame is cast on the CPU, and a text says why.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "raycast/gpu_device_choice.h"
#include "raycast/kernel_layout.h"

namespace stratova {

struct GpuBackendObjects;  // the platform's device, context and compiled kernel

struct GpuCompute {
  std::mutex mutex;  // guards every other member and every call on the device
  GpuBackendObjects* objects = nullptr;
  bool initAttempted = false;
  bool initSucceeded = false;
  int initAttempts = 0;  // how often device creation and compilation were tried (for diagnostics)
  // While no device is ready after an attempt: why (the host allows none, no device, the compiler's log, or
  // the device was lost, until the next readiness check makes it again).
  std::string unavailableReason;
};

GpuCompute& gpuCompute();

// The kernel's thread groups are 8 x 8 pixels; a dispatch has this many along an axis of `pixels`.
inline uint32_t groupsFor(int32_t pixels) {
  return (static_cast<uint32_t>(pixels) + 7u) / 8u;
}
// The most groups along an axis that every device takes (Direct3D 11's limit, Vulkan's least maximum).
inline constexpr uint32_t kMostGroupsPerAxis = 65535;
// Why a frame of width x height pixels is not dispatched where an axis takes at most mostGroups groups.
std::string tooManyGroups(int32_t width, int32_t height, uint32_t mostGroups);

// The caller holds the mutex. The first call of the process (or after global setdown) creates the device
// on a device the choice allows and compiles the kernel; later calls return the remembered outcome and
// ignore the choice.
bool ensureGpuReady(GpuDeviceChoice choice);

// What a frame hands the GPU beside its constants, instances and field. Both run under the mutex, and only
// once the frame holds a ready device: a frame waiting for the GPU holds neither an upload nor a read-back.
struct GpuFrameIo {
  // Writes the source's floats (inRowFloats x srcHeight of them) into the upload at `upload`.
  std::function<void(float* upload)> fillSource;
  // Receives the whole cast buffer (outRowFloats x height floats), readable during the call only.
  std::function<void(const float* cast)> takeCast;
};

// Takes the mutex itself. Casts only on a device made ready before (ensureGpuReady): the source is written
// into the device's upload by io.fillSource, and the read-back handed to io.takeCast. True only when
// takeCast was given every float of the kernel's result; false without calling it otherwise, also for a
// frame needing more thread groups than the device takes; then *whyNot (when given) says why. cbHead is
// the first 112 bytes of the constant block. A device found lost is released at once, and the next
// readiness check makes it again; until then frames are refused, saying why.
bool castFrameGpu(const GpuFrameIo& io, int32_t outRowBytes, int32_t srcRowBytes,
                  const KernelConstants* cbHead, const PackedInstance* packed, const float* distances,
                  std::string* whyNot = nullptr);

// The same from and into whole-frame float buffers: the source's pixels, and the cast buffer `out`, which
// is untouched unless the call returns true.
bool castFrameGpu(float* out, const float* srcPixels, int32_t outRowBytes, int32_t srcRowBytes,
                  const KernelConstants* cbHead, const PackedInstance* packed, const float* distances,
                  std::string* whyNot = nullptr);

// The caller holds the mutex. Releases the kernel, the context and the device; the flags stay.
void releaseGpuObjects();

// Global setdown: under the mutex, release the objects and clear both flags.
void shutdownGpu();

}  // namespace stratova
