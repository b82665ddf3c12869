#include "pipeline/render_frame.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "core/edge_distance_field.h"
#include "core/pixel_conversion.h"
#include "core/slice_generator.h"
#include "core/source_view.h"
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

// Floats for one frame's use, every one of which the caller writes before reading: not zero-filled, and
// freed when the owner goes out of scope. Rows of more floats than 32 bits index cannot be allocated.
std::unique_ptr<float[]> newFloats(int32_t width, int32_t height) {
  if (width > std::numeric_limits<int32_t>::max() / 4) throw std::bad_alloc();
  return std::unique_ptr<float[]>(new float[4 * static_cast<size_t>(width) * static_cast<size_t>(height)]);
}

// Rows per task when a frame is spread over the host's threads.
constexpr int32_t kBandRows = 16;

int32_t bandsOf(int32_t rows) {
  return (rows + kBandRows - 1) / kBandRows;
}

// Where and how the frame's cast is written into the output.
struct OutputTarget {
  const ImageView& output;
  uint32_t formatCode;
  const ImageView* under;
  bool composite;

  void write(const float* rows, int32_t width, int32_t y0, int32_t y1) const {
    writeOutputBand(rows, width, y0, y1, output, formatCode, under, composite);
  }
};

// Casts the frame on the GPU and writes the output from the read-back. The source is converted to floats
// (the kernel reads floats) straight into the device's upload, and the output written from the read-back,
// both only once the frame holds the device: a frame waiting for the GPU holds no frame-sized buffer. False,
// with the reason, when the GPU did not cast the frame, also for want of memory; nothing is written then.
bool castOnGpu(const CastInputs& cast, const CloneInstanceList& instances, const ImageView& sourceImage,
               uint32_t formatCode, const OutputTarget& target, std::string& whyNot) {
  if (cast.width > std::numeric_limits<int32_t>::max() / 16 ||
      cast.srcW > std::numeric_limits<int32_t>::max() / 16) {
    whyNot = "the frame's rows are too long for the GPU";
    return false;
  }
  try {
    const std::vector<PackedInstance> packed = packInstances(instances);
    const KernelConstants head =
        kernelConstantsFor(cast.camera, cast.width, cast.height, cast.srcW, cast.srcH, cast.instanceCount);
    const GpuFrameIo io{[&](float* upload) { convertWorldRows(sourceImage, formatCode, upload); },
                        [&](const float* rows) { target.write(rows, cast.width, 0, cast.height); }};
    return castFrameGpu(io, cast.width * 16, cast.srcW * 16, &head, packed.data(), cast.distField, &whyNot);
  } catch (const std::bad_alloc&) {
    whyNot = "there was not enough memory for the GPU's frame";
    return false;
  }
}

// The fast caster, band by band on the host's threads, each band cast into floats of its own and written
// into the output at once: the same floats as a whole-frame cast buffer, for any band split, without one.
// Inputs without slices, source or area give a transparent cast. A bevel field still to compute is
// computed on one of the host's threads while another maps the source's solid blocks; the caster then
// prepares on every thread. False when the host stopped the work.
bool castOnCpu(CastInputs in, EdgeDistanceField& field, bool bevelPending, const OutputTarget& target,
               const FastCaster::ParallelRunner& run, const int32_t& hostError) {
  std::unique_ptr<FastCaster> caster;
  if (bevelPending) {
    field = allocateEdgeDistanceField(in.source);
    in.distField = field.distances.data();
    std::unique_ptr<SolidBlockDistances> blocks;
    run(2, [&](int32_t task) {
      if (task == 0)
        blocks = std::make_unique<SolidBlockDistances>(in.source);
      else
        computeEdgeDistances(in.source, field);
    });
    if (hostError != 0) return false;
    caster = std::make_unique<FastCaster>(in, run, std::move(blocks));
  } else {
    caster = std::make_unique<FastCaster>(in, run);
  }
  if (hostError != 0) return false;
  run(bandsOf(in.height), [&](int32_t band) {
    const int32_t y0 = band * kBandRows, y1 = std::min(y0 + kBandRows, in.height);
    const std::unique_ptr<float[]> rows = newFloats(in.width, y1 - y0);
    caster->castBand(rows.get(), y0, y1);
    target.write(rows.get(), in.width, y0, y1);
  });
  return hostError == 0;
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

  // 5.-6. Sizes, and the source as the casters read it: the host's own pixels.
  const int32_t outW = inputs.output.width > 0 ? inputs.output.width : 0;
  const int32_t outH = inputs.output.height > 0 ? inputs.output.height : 0;
  const float dsx = inverseDownsample(host.downsampleX());
  const float dsy = inverseDownsample(host.downsampleY());
  const SourceView source = sourceViewOf(sourceImage.view, formatCode);

  // 7. The source layer's size at full resolution, or the source image's size scaled back up.
  float layerW = 0.0f, layerH = 0.0f;
  if (!host.querySourceLayerSize(layerW, layerH) || !(layerW > 0.0f) || !(layerH > 0.0f)) {
    layerW = static_cast<float>(source.width) * dsx;
    layerH = static_cast<float>(source.height) * dsy;
  }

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

  // 10.-14. Cast, on the GPU when it is ready and there are slices, otherwise on the CPU, and written into
  // the output, laid over the effect's own input when compositing. An empty source has nothing any caster
  // may sample: the cast is then transparent.
  const OutputTarget target{inputs.output, formatCode, &inputs.input.view, settings.compositeOnOriginal};
  std::string whyNotGpu;
  const bool gpuUsable = gpuReady(host, whyNotGpu);
  const bool castable = outW > 0 && outH > 0 && !source.empty() && !instances.empty();
  // 8. The bevel field, exactly when a slice can carry an inset: for the GPU before it casts, for the CPU
  // beside the map of the source's solid blocks.
  const bool bevel = castable && bevelFieldWanted(settings);
  EdgeDistanceField field;
  bool onGpu = false;
  if (castable && gpuUsable) {
    if (bevel) field = buildEdgeDistanceField(source);
    onGpu = castOnGpu(castInputsFor(camera, instances, source, field.distances, outW, outH), instances,
                      sourceImage.view, formatCode, target, whyNotGpu);
  }
  const bool bevelPending = bevel && field.distances.empty();
  if (!onGpu && !castOnCpu(castInputsFor(camera, instances, source, field.distances, outW, outH), field,
                           bevelPending, target, run, hostError))
    return hostError;
  if (hostError != 0) return hostError;
  const FrameCaster caster = !castable ? FrameCaster::Nothing : onGpu ? FrameCaster::Gpu : FrameCaster::Cpu;
  host.reportCaster(caster, caster == FrameCaster::Cpu ? whyNotGpu : std::string());
  return 0;
}

}  // namespace stratova
