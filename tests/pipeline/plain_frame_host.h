// A frame host for tests of the pipeline: the default camera of a 1920 x 1080 composition, no layer size,
// full resolution, the pixel format the test sets, everything run in order on the calling thread, and the
// caster each frame reports kept.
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
  void reportCaster(FrameCaster where, const std::string& whyNot) override {
    ++reports;
    caster = where;
    whyNotGpu = whyNot;
  }
  uint32_t formatCode = kPixelFormatArgb32;
  GpuDeviceChoice choice = GpuDeviceChoice::Any;
  int choiceAsked = 0;
  // What the last frame reported, and how many frames did.
  int reports = 0;
  FrameCaster caster = FrameCaster::Nothing;
  std::string whyNotGpu;
};

}  // namespace stratova
