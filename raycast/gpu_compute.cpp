/*
 * Holds the process-wide GPU state: one GpuCompute guarded by its mutex, and a GpuFaults set that
 * tests use to force failures. ensureGpuReady builds the backend objects once and remembers the
 * outcome and the reason. castFrameGpu, under the mutex, checks its input, fills the constant
 * block's derived fields, sizes the upload, field and read-back, and hands a GpuDispatch to the
 * backend. A lost device releases the objects and clears the attempt, so the next ensureGpuReady
 * builds them again; shutdownGpu does the same on request. The pointer form of castFrameGpu wraps
 * plain buffers in copy callbacks.
 */
#include "raycast/gpu_compute.h"

#include <cstring>
#include <new>

#include "raycast/gpu_backend.h"
#include "raycast/gpu_faults.h"

namespace stratova {

std::string tooManyGroups(int32_t width, int32_t height, uint32_t mostGroups) {
  // For example, (1920, 1080, 65535) gives "a frame of 1920 x 1080 pixels needs more thread groups
  // of 8 x 8 than the device's 65535 along an axis".
  return "a frame of " + std::to_string(width) + " x " + std::to_string(height) +
         " pixels needs more thread groups of 8 x 8 than the device's " + std::to_string(mostGroups) +
         " along an axis";
}

GpuCompute& gpuCompute() {
  // Function-local statics are made on first use, and their construction is thread-safe under the
  // language's rules.
  static GpuCompute state;
  return state;
}

GpuFaults& gpuFaults() {
  static GpuFaults faults;
  return faults;
}

bool ensureGpuReady(GpuDeviceChoice choice) {
  GpuCompute& gpu = gpuCompute();
  // The cached outcome is returned. After a failure there is no retry until a lost device or
  // shutdownGpu clears initAttempted.
  if (gpu.initAttempted) return gpu.initSucceeded;
  gpu.initAttempted = true;
  gpu.initSucceeded = false;
  ++gpu.initAttempts;
  gpu.unavailableReason.clear();
  if (choice == GpuDeviceChoice::None) {
    gpu.unavailableReason = "the host allows no GPU device";
    return false;
  }
  gpu.objects = gpu_backend::createObjects(choice, gpu.unavailableReason);
  gpu.initSucceeded = gpu.objects != nullptr;
  // Gives a reason when the backend failed without writing one.
  if (!gpu.initSucceeded && gpu.unavailableReason.empty()) gpu.unavailableReason = "no GPU device";
  return gpu.initSucceeded;
}

bool castFrameGpu(const GpuFrameIo& io, int32_t outRowBytes, int32_t srcRowBytes,
                  const KernelConstants* cbHead, const PackedInstance* packed, const float* distances,
                  std::string* whyNot) {
  std::string ignored;
  // reason always refers to a valid string; the one written when the caller passed null is
  // dropped.
  std::string& reason = whyNot != nullptr ? *whyNot : ignored;
  if (!io.fillSource || !io.takeCast || cbHead == nullptr || packed == nullptr) {
    reason = "a GPU cast was asked for without its buffers";
    return false;
  }
  GpuCompute& gpu = gpuCompute();
  std::lock_guard<std::mutex> lock(gpu.mutex);
  if (!gpu.initSucceeded || gpu.objects == nullptr) {
    reason = gpu.unavailableReason.empty() ? "no GPU device is ready" : gpu.unavailableReason;
    return false;
  }

  KernelConstants cb;
  // Only the head is copied from the caller; the fields after it are set below.
  std::memcpy(static_cast<void*>(&cb), cbHead, kKernelConstantsHeadBytes);
  if (cb.width < 1 || cb.height < 1 || cb.numInstances < 1) {
    reason = "the frame has no pixels or no slices to cast";
    return false;
  }
  // One thread per pixel in groups of 8 x 8: a frame needing more groups along an axis than any device
  // must accept is cast on the CPU (the backend also checks its device's own limit).
  const uint32_t mostGroups =
      gpuFaults().mostGroupsPerAxis != 0 ? gpuFaults().mostGroupsPerAxis : kMostGroupsPerAxis;
  if (groupsFor(cb.width) > mostGroups || groupsFor(cb.height) > mostGroups) {
    reason = tooManyGroups(cb.width, cb.height, mostGroups);
    return false;
  }
  // Row strides go from bytes to floats; for example, 4096-byte rows are 1024 floats.
  cb.outRowFloats = outRowBytes / 4;
  cb.inRowFloats = srcRowBytes / 4;
  const bool hasField = distances != nullptr && cb.srcWidth >= 1;
  cb.distRowFloats = hasField ? cb.srcWidth : 1;
  cb._pad7 = 0;
  const bool fieldUsable = distances != nullptr && cb.srcWidth >= 1 && cb.srcHeight >= 1;
  // For example, a 512 x 256 field gives 131072 floats; with no usable field the count is 1.
  const size_t distCount =
      fieldUsable ? static_cast<size_t>(cb.srcWidth) * static_cast<size_t>(cb.srcHeight) : 1;
  static const float kNoField = 0.0f;

  // A negative stride or height counts as 0, which makes the source empty.
  const size_t inCount = static_cast<size_t>(cb.inRowFloats > 0 ? cb.inRowFloats : 0) *
                         static_cast<size_t>(cb.srcHeight > 0 ? cb.srcHeight : 0);
  // A source without pixels is uploaded as the single float 0.
  const std::function<void(float*)> fillSource = [&](float* upload) {
    // The fault is thrown from inside the backend's fill, so it leaves dispatch as an exception.
    if (gpuFaults().uploadAllocationFails) throw std::bad_alloc();
    if (inCount > 0)
      io.fillSource(upload);
    else
      upload[0] = 0.0f;
  };
  GpuDispatch d;
  d.constants = &cb;
  d.instances = packed;
  d.instanceCount = static_cast<size_t>(cb.numInstances);
  d.fillSource = &fillSource;
  d.sourceCount = inCount > 0 ? inCount : 1;
  // A field of one value is bound as the single float 0, as is a missing one.
  d.field = distCount > 1 ? distances : &kNoField;
  d.fieldCount = distCount;
  d.takeCast = &io.takeCast;
  d.outCount =
      static_cast<size_t>(cb.outRowFloats > 0 ? cb.outRowFloats : 0) * static_cast<size_t>(cb.height);
  if (d.outCount == 0) {
    reason = "the frame's rows hold no pixels";
    return false;
  }
  // The mutex is still held, so the release below happens under the lock.
  const DispatchOutcome outcome = gpu_backend::dispatch(*gpu.objects, d, reason);
  if (outcome == DispatchOutcome::DeviceLost) {
    // Found once, by this frame: the device is let go, frames waiting for it are refused with this reason,
    // and the next readiness check makes a device again.
    releaseGpuObjects();
    gpu.initAttempted = false;
    gpu.initSucceeded = false;
    gpu.unavailableReason = reason;
  }
  return outcome == DispatchOutcome::Cast;
}

bool castFrameGpu(float* out, const float* srcPixels, int32_t outRowBytes, int32_t srcRowBytes,
                  const KernelConstants* cbHead, const PackedInstance* packed, const float* distances,
                  std::string* whyNot) {
  // The pointer form builds callbacks that copy whole rows in and out, then calls the callback
  // form.
  if (out == nullptr || srcPixels == nullptr) {
    if (whyNot != nullptr) *whyNot = "a GPU cast was asked for without its buffers";
    return false;
  }
  // The floats the upload and the read-back hold: whole rows of 4-byte floats.
  const auto floatsOf = [](int32_t rowBytes, int32_t rows) {
    // For example, 4096-byte rows and 100 rows give 102,400 floats; a negative value gives 0.
    return static_cast<size_t>(rowBytes > 0 ? rowBytes / 4 : 0) * static_cast<size_t>(rows > 0 ? rows : 0);
  };
  const size_t srcFloats = cbHead != nullptr ? floatsOf(srcRowBytes, cbHead->srcHeight) : 0;
  const size_t outFloats = cbHead != nullptr ? floatsOf(outRowBytes, cbHead->height) : 0;
  // Capturing by reference holds because both callbacks run inside the call below.
  const GpuFrameIo io{[&](float* upload) { std::memcpy(upload, srcPixels, srcFloats * sizeof(float)); },
                      [&](const float* cast) { std::memcpy(out, cast, outFloats * sizeof(float)); }};
  return castFrameGpu(io, outRowBytes, srcRowBytes, cbHead, packed, distances, whyNot);
}

void releaseGpuObjects() {
  // Takes no lock of its own: castFrameGpu calls it with the mutex held, and shutdownGpu locks it
  // first.
  GpuCompute& gpu = gpuCompute();
  gpu_backend::destroyObjects(gpu.objects);
  gpu.objects = nullptr;
}

void shutdownGpu() {
  GpuCompute& gpu = gpuCompute();
  std::lock_guard<std::mutex> lock(gpu.mutex);
  releaseGpuObjects();
  // Clearing the attempt lets a later ensureGpuReady build the objects again.
  gpu.initAttempted = false;
  gpu.initSucceeded = false;
  gpu.unavailableReason.clear();
}

}  // namespace stratova
