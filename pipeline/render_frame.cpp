#include "pipeline/render_frame.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "core/edge_distance_field.h"
#include "core/pixel_conversion.h"
#include "core/slice_generator.h"
#include "pipeline/frame_buffers.h"
#include "raycast/fast_caster.h"
#include "raycast/gpu_compute.h"
#include "raycast/kernel_layout.h"

namespace stratova {

float inverseDownsample(DownsampleFactor factor) {
  return factor.num >= 1 ? static_cast<float>(factor.den) / static_cast<float>(factor.num) : 1.0f;
}

namespace {

// Whether the GPU may cast the frame; when not, why.
bool gpuReady(FrameHost& host, std::string& whyNot) {
  GpuCompute& gpu = gpuCompute();
  std::lock_guard<std::mutex> lock(gpu.mutex);
  const bool ready = gpu.initAttempted ? gpu.initSucceeded : ensureGpuReady(host.gpuDeviceChoice());
  if (!ready) whyNot = gpu.unavailableReason;
  return ready;
}

// True only when the whole cast buffer was filled on the GPU; otherwise says why not.
bool castOnGpu(const CastInputs& cast, const CloneInstanceList& instances, const FloatImage& source,
               FloatImage& out, std::string& whyNot) {
  const std::vector<PackedInstance> packed = packInstances(instances);
  const KernelConstants head =
      kernelConstantsFor(cast.camera, cast.width, cast.height, cast.srcW, cast.srcH, cast.instanceCount);
  return castFrameGpu(out.pixels.data(), source.pixels.data(), cast.width * 16, cast.srcW * 16, &head,
                      packed.data(), cast.distField, &whyNot);
}

// Rows per task when a frame is spread over the host's threads.
constexpr int32_t kBandRows = 16;

int32_t bandsOf(int32_t rows) {
  return (rows + kBandRows - 1) / kBandRows;
}

// The fast caster, spread over row bands on the host's threads; the same floats for any band split.
void castOnCpu(const CastInputs& in, FloatImage& cast, const FastCaster::ParallelRunner& run) {
  const FastCaster caster(in, run);
  float* out = cast.pixels.data();
  run(bandsOf(in.height),
      [&](int32_t band) { caster.castRows(out, band * kBandRows, (band + 1) * kBandRows); });
}

}  // namespace

int32_t renderFrame(const FrameInputs& inputs, FrameHost& host) {
  // 1. Source choice: the Source Layer's image when it has pixels, otherwise the effect's own input.
  const FrameImage& sourceImage = inputs.source.view.empty() ? inputs.input : inputs.source;
  const RenderSettings& settings = inputs.settings;

  // 3. Camera: the composition's, or the default camera of the reported composition size.
  CameraBasis camera;
  int32_t compW = 1920, compH = 1080;
  if (!host.queryCompCamera(camera, compW, compH)) {
    const CameraBasis fallback = defaultCamera(compW, compH);
    camera.camPos = fallback.camPos;
  }

  // 4. Pixel format of the frame, taken from the source image.
  uint32_t formatCode = kPixelFormatArgb32;
  host.queryPixelFormat(sourceImage, formatCode);

  // 5.-6. Sizes and the source as floats.
  const int32_t outW = inputs.output.width > 0 ? inputs.output.width : 0;
  const int32_t outH = inputs.output.height > 0 ? inputs.output.height : 0;
  const float dsx = inverseDownsample(host.downsampleX());
  const float dsy = inverseDownsample(host.downsampleY());
  // The source and the cast are held in buffers lent by the pool and kept for the next frame.
  FrameBufferPool& pool = frameBufferPool();
  FrameBufferPool::Lease sourceLease = sourceImage.view.empty()
                                           ? pool.lease(0, 0)
                                           : pool.lease(sourceImage.view.width, sourceImage.view.height);
  const FloatImage& source = sourceLease.image();
  convertWorldToFloat(sourceImage.view, formatCode, sourceLease.image());

  // 7. The source layer's size at full resolution, or the source image's size scaled back up.
  float layerW = 0.0f, layerH = 0.0f;
  if (!host.querySourceLayerSize(layerW, layerH) || !(layerW > 0.0f) || !(layerH > 0.0f)) {
    layerW = static_cast<float>(source.width) * dsx;
    layerH = static_cast<float>(source.height) * dsy;
  }

  // 8. Bevel field, exactly when a slice can carry an inset.
  EdgeDistanceField field;
  if (bevelFieldWanted(settings))
    field = buildEdgeDistanceField(source.pixels.data(), source.rowFloats, source.width, source.height);

  // 9. Slices.
  CloneInstanceList instances;
  generateCloneInstances(camera.camPos, camera.vFwd, settings,
                         {layerW, layerH, source.width, source.height, compW, compH}, instances);

  // The host's threads, until the host stops the work: after its first error nothing more is run, and
  // the frame ends with that error.
  int32_t hostError = 0;
  const FastCaster::ParallelRunner run = [&](int32_t count, const std::function<void(int32_t)>& task) {
    if (hostError == 0) hostError = host.runParallel(count, task);
  };

  // 10.-13. Cast, on the GPU when it is ready and there are slices, otherwise on the CPU. An empty source
  // has nothing any caster may sample: the cast is then transparent. Every caster writes every float.
  FrameBufferPool::Lease castLease = pool.lease(outW, outH);
  FloatImage& cast = castLease.image();
  std::string whyNotGpu;
  const bool gpuUsable = gpuReady(host, whyNotGpu);
  FrameCaster caster = FrameCaster::Nothing;
  if (!cast.empty() && !source.empty()) {
    const CastInputs in = castInputsFor(camera, instances, source, field.distances, outW, outH);
    const bool onGpu = !instances.empty() && gpuUsable && castOnGpu(in, instances, source, cast, whyNotGpu);
    if (!onGpu) castOnCpu(in, cast, run);
    caster = instances.empty() ? FrameCaster::Nothing : onGpu ? FrameCaster::Gpu : FrameCaster::Cpu;
  } else {
    std::fill(cast.pixels.begin(), cast.pixels.end(), 0.0f);
  }

  // 14. Output, laid over the effect's own input when compositing.
  run(bandsOf(outH), [&](int32_t band) {
    writeOutputRows(cast, outW, outH, inputs.output, formatCode, &inputs.input.view,
                    settings.compositeOnOriginal, band * kBandRows, (band + 1) * kBandRows);
  });
  if (hostError != 0) return hostError;
  host.reportCaster(caster, caster == FrameCaster::Cpu ? whyNotGpu : std::string());
  return 0;
}

}  // namespace stratova
