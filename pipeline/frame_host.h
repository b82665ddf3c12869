// What the frame pipeline asks of its host, and nothing more: camera and composition size, the source
// layer's size, an image's pixel format, the render's downsample factors and the GPU devices allowed. The
// module implements it on the host's records and suites; tests implement it directly.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/float_image.h"
#include "core/render_settings.h"
#include "raycast/gpu_device_choice.h"

namespace stratova {

// A host downsample factor num / den (1/2 at half resolution).
struct DownsampleFactor {
  int32_t num = 1;
  uint32_t den = 1;
};

// Where a frame's slices were cast: on the GPU, on the CPU, or nowhere (nothing to cast: no slices, or an
// empty source or output).
enum class FrameCaster { Gpu, Cpu, Nothing };

// A host image together with the host's own record of it, which only the host interprets.
struct FrameImage {
  ImageView view;
  const void* hostRecord = nullptr;
};

class FrameHost {
 public:
  virtual ~FrameHost() = default;

  // Sets compW x compH in every case (1920 x 1080 when the composition cannot be read). On true, camera
  // holds the composition camera's vectors, and its hFov when one could be derived (otherwise the value
  // the caller left there).
  virtual bool queryCompCamera(CameraBasis& camera, int32_t& compW, int32_t& compH) = 0;

  // On true, the source layer's size at full resolution in composition pixels.
  virtual bool querySourceLayerSize(float& layerW, float& layerH) = 0;

  // Leaves formatCode unchanged when the host cannot answer.
  virtual void queryPixelFormat(const FrameImage& image, uint32_t& formatCode) = 0;

  // Which GPU devices the frame may be cast on; asked only by a frame that finds no device looked for yet.
  // Hosts that express no choice get hardware devices only.
  virtual GpuDeviceChoice gpuDeviceChoice() { return GpuDeviceChoice::HardwareOnly; }

  virtual DownsampleFactor downsampleX() const = 0;
  virtual DownsampleFactor downsampleY() const = 0;

  // Runs task(0) ... task(count - 1), on the host's threads when it offers them; tasks are independent
  // and must not throw. Returns the host's error code when the host stopped the work (the user
  // interrupted), 0 otherwise; after an error some tasks may not have run. This default runs them one after
  // another on the calling thread.
  virtual int32_t runParallel(int32_t count, const std::function<void(int32_t)>& task) {
    for (int32_t i = 0; i < count; ++i) task(i);
    return 0;
  }

  // Once per frame that completes: where its slices were cast and, for a frame cast on the CPU, why not on
  // the GPU. Hosts that do not listen ignore it.
  virtual void reportCaster(FrameCaster /*caster*/, const std::string& /*whyNotGpu*/) {}
};

}  // namespace stratova
