// A frame host for tests of the pipeline: the default camera of a 1920 x 1080 composition, no layer size,
// full resolution, the pixel format the test sets, and everything run in order on the calling thread.
#pragma once

#include "core/pixel_conversion.h"
#include "pipeline/frame_host.h"

namespace stratova {

class PlainHost : public FrameHost {
 public:
  bool queryCompCamera(CameraBasis&, int32_t& w, int32_t& h) override {
    w = 1920;
    h = 1080;
    return false;
  }
  bool querySourceLayerSize(float&, float&) override { return false; }
  void queryPixelFormat(const FrameImage&, uint32_t& code) override { code = formatCode; }
  DownsampleFactor downsampleX() const override { return {}; }
  DownsampleFactor downsampleY() const override { return {}; }
  GpuDeviceChoice gpuDeviceChoice() override {
    ++choiceAsked;
    return choice;
  }
  uint32_t formatCode = kPixelFormatArgb32;
  GpuDeviceChoice choice = GpuDeviceChoice::Any;
  int choiceAsked = 0;
};

}  // namespace stratova
