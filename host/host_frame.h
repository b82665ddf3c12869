// The frame pipeline's host, answered from the render command's PF_InData and the host's suites.
#pragma once

#include "pipeline/frame_host.h"
#include "sdk/suites.h"

namespace stratova {

class HostFrame final : public FrameHost {
 public:
  explicit HostFrame(const PF_InData* in_data) : in_data_(in_data) {}

  bool queryCompCamera(CameraBasis& camera, int32_t& compW, int32_t& compH) override;
  bool querySourceLayerSize(float& layerW, float& layerH) override;
  void queryPixelFormat(const FrameImage& image, uint32_t& formatCode) override;
  // Our own tools' host says through its GPU choice suite; any other host gets hardware devices only.
  GpuDeviceChoice gpuDeviceChoice() override;
  // Told to our own tools' host through its GPU choice suite; any other host hears nothing.
  void reportCaster(FrameCaster caster, const std::string& whyNotGpu) override;
  DownsampleFactor downsampleX() const override {
    return {in_data_->downsample_x.num, in_data_->downsample_x.den};
  }
  DownsampleFactor downsampleY() const override {
    return {in_data_->downsample_y.num, in_data_->downsample_y.den};
  }
  // Through the host's generic iteration service when it offers one, else on this thread. The service's
  // error (the user interrupted) is returned as it is: the tasks it did not run are not run here.
  int32_t runParallel(int32_t count, const std::function<void(int32_t)>& task) override;

 private:
  const PF_InData* in_data_;
};

// The core's view of a host image.
FrameImage frameImageOf(const PF_LayerDef* world);

}  // namespace stratova
