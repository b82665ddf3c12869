// The frame pipeline's host in the page: the answers the simulated host gives the module, from a scene
// evaluated at a frame (its camera and composition, the source layer's size) and the frame's depth and
// resolution.
#pragma once

#include "pipeline/frame_host.h"
#include "web/scene_evaluation.h"
#include "web/task_pool.h"

namespace stratova::web {

class WebFrameHost final : public FrameHost {
 public:
  // layerW x layerH: the source layer's size in composition pixels at full resolution.
  WebFrameHost(const PreparedScene& scene, const FrameValues& values, float layerW, float layerH,
               uint32_t formatCode, int32_t downsample, TaskPool& pool)
      : scene_(scene),
        values_(values),
        layerW_(layerW),
        layerH_(layerH),
        formatCode_(formatCode),
        downsample_(downsample),
        pool_(pool) {}

  bool queryCompCamera(CameraBasis& camera, int32_t& compW, int32_t& compH) override;
  bool querySourceLayerSize(float& layerW, float& layerH) override;
  void queryPixelFormat(const FrameImage&, uint32_t& formatCode) override { formatCode = formatCode_; }
  GpuDeviceChoice gpuDeviceChoice() override { return GpuDeviceChoice::None; }
  DownsampleFactor downsampleX() const override { return {1, static_cast<uint32_t>(downsample_)}; }
  DownsampleFactor downsampleY() const override { return {1, static_cast<uint32_t>(downsample_)}; }
  int32_t runParallel(int32_t count, const std::function<void(int32_t)>& task) override;

 private:
  const PreparedScene& scene_;
  const FrameValues& values_;
  float layerW_, layerH_;
  uint32_t formatCode_;
  int32_t downsample_;
  TaskPool& pool_;
};

}  // namespace stratova::web
