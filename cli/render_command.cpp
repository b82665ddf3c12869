/*
 * Renders a scene into image or video files through the effect module loaded into a simulated
 * host, and lists the module's controls. Every refusal comes before the module is loaded:
 * renderCommand works out the frames, checks that each source frame exists, estimates the memory
 * the images need from file headers alone and checks a required GPU device. Only then does it load
 * the host, set up the scene at the first frame and hand a SequenceJob and a FrameSink to
 * renderSequence. The camera helpers fill in any camera flags that were not given.
 */
#include "cli/render_command.h"

#include <filesystem>

#include "cli/cli_error.h"
#include "cli/control_values.h"
#include "cli/frame_range.h"
#include "cli/frame_sink.h"
#include "cli/image_files.h"
#include "cli/image_memory.h"
#include "cli/render_memory.h"
#include "cli/scene_project.h"
#include "cli/sequence_renderer.h"
#include "hostsim/gpu_choice.h"
#include "hostsim/host.h"

namespace stratova::cli {

// Without --camera-zoom the zoom is derived from the composition width alone.
double cameraZoomFor(const RenderOptions& o) {
  return o.cameraZoom.value_or(defaultCameraZoom(o.compW));
}

A_Matrix4 cameraMatrixFor(const RenderOptions& o) {
  // A full matrix overrides everything: position, target and zoom are then not used for the
  // camera's transform.
  if (o.cameraMatrix) return cameraMatrixOfRows(*o.cameraMatrix);
  // The target is settled first because the default position is derived from it, so a given target
  // also moves the default position.
  const Vec3 target = o.cameraTarget.value_or(defaultPointOfInterest(o.compW, o.compH));
  return hostsim::aimedCameraMatrix(
      o.cameraPosition.value_or(defaultCameraPosition(target, cameraZoomFor(o))), target);
}

namespace {

// The frames to render, each within the composition; --skip-existing leaves out those already written.
std::vector<long> framesToRender(const Scene& scene, const RenderOptions& o, const SequenceOptions& sequence,
                                 OutputKind kind) {
  // Without --frames only frame 0 is rendered.
  std::vector<long> frames = sequence.frames.empty() ? std::vector<long>{0} : parseFrames(sequence.frames);
  // Frames are checked against the composition before any are left out, so a frame outside the
  // scene is refused even if its file exists.
  checkFramesInScene(scene, frames);
  // Several frames written to one image name with no #### would each replace the one before, so
  // this is refused; a video takes all the frames in one file.
  if (frames.size() > 1 && !isVideo(kind) && !hasFramePlaceholder(o.output))
    throw UsageError("-o: " + o.output + " has no #### for the frame number of a sequence of " +
                     std::to_string(frames.size()) + " frames");
  if (sequence.skipExisting) {
    if (isVideo(kind)) throw UsageError("--skip-existing: applies to image files, not to a video file");
    // Each frame's file is tested once, here; the list may end up empty, which the caller treats
    // as nothing left to do.
    std::erase_if(frames, [&](long f) { return std::filesystem::exists(framePath(o.output, f)); });
  }
  return frames;
}

// The sizes that decide what the render holds in memory, from the scene and the files' headers.
RenderShape renderShapeOf(const Scene& scene, const RenderOptions& o, const SequenceOptions& sequence,
                          OutputKind kind, const std::vector<long>& frames) {
  RenderShape shape;
  // With a numbered source, only the first frame's header is read, and it stands for every frame.
  if (!scene.source.empty()) {
    shape.sourceIsSequence = hasFramePlaceholder(scene.source);
    shape.source =
        readImageHeader(shape.sourceIsSequence ? framePath(scene.source, frames.front()) : scene.source);
  }
  if (!scene.input.empty()) shape.input = readImageHeader(scene.input);
  shape.compW = scene.compW;
  shape.compH = scene.compH;
  shape.downsample = o.downsample;
  shape.bitsPerChannel = scene.bitsPerChannel;
  // The frames held at once are the jobs, at least 1, capped by the frame count: --jobs 8 over 3
  // frames gives 3, and --jobs 0 gives 1.
  shape.framesInFlight =
      static_cast<int>(std::min<size_t>(static_cast<size_t>(std::max(sequence.jobs, 1)), frames.size()));
  shape.output = kind;
  shape.gpu = o.gpu == GpuChoice::Require;  // may choose a CPU device, whose buffers are this process's
  return shape;
}

}  // namespace

void renderCommand(const Scene& scene, const RenderOptions& o, const SequenceOptions& sequence,
                   const std::string& modulePath, std::ostream& out, std::ostream& err) {
  const OutputKind kind = outputKindFor(o.output);  // an unwritable format is refused before any work
#if defined(_WIN32)
  constexpr const char* kGpuInterface = "Direct3D 11";
#else
  constexpr const char* kGpuInterface = "Vulkan";
#endif
  frameDepthOf(scene.bitsPerChannel);
  const std::vector<long> frames = framesToRender(scene, o, sequence, kind);
  // With --skip-existing every frame may already be written; this is reported and is not an error.
  if (frames.empty()) {
    out << "every frame of " << o.output << " is already written\n";
    return;
  }
  // A missing source frame fails the run here, before any frame renders, rather than partway
  // through the sequence.
  if (hasFramePlaceholder(scene.source))
    for (long f : frames)
      if (!std::filesystem::exists(framePath(scene.source, f)))
        throw UsageError(framePath(scene.source, f) + ": the source frame of frame " + std::to_string(f) +
                         " does not exist");
  // Everything the render's images need, told from the files' headers before any is read whole.
  const uint64_t memoryLimit = o.memoryLimit > 0 ? o.memoryLimit : defaultMemoryLimit();
  checkRenderMemory(estimateRenderMemory(renderShapeOf(scene, o, sequence, kind, frames)), memoryLimit);
  // The device is looked for before the module is loaded, so a missing GPU costs no module setup.
  if (o.gpu == GpuChoice::Require && hostsim::findAnyComputeDevice().empty())
    throw RenderError(std::string("--gpu require: no ") + kGpuInterface +
                      " device with a compute queue can be used here");

  std::unique_ptr<hostsim::SimulatedHost> host = loadHost(modulePath);
  if (o.threads > 0) host->setRenderThreads(o.threads);
  // off maps to Off, require to Any (which may be a CPU device), and auto to HardwareOnly.
  host->setGpuChoice(o.gpu == GpuChoice::Off       ? hostsim::GpuChoice::Off
                     : o.gpu == GpuChoice::Require ? hostsim::GpuChoice::Any
                                                   : hostsim::GpuChoice::HardwareOnly);
  host->keepLayerImages(true);  // the footage does not change while the frames render
  // The scene is set up at the first frame to render, which need not be frame 0.
  const SceneSetup setup = setUpScene(*host, scene, frames.front(), memoryLimit);

  SequenceJob job;
  job.effect = setup.effect;
  job.frames = frames;
  job.downsample = o.downsample;
  job.jobs = sequence.jobs;
  // Only a numbered source has sourceFrames: each frame's source is loaded just before it renders
  // and released after, so only the frames in flight are held.
  if (setup.sourceFrames) {
    job.beforeFrame = [&](long f) { setup.sourceFrames->load(f); };
    job.afterFrame = [&](long f) { setup.sourceFrames->release(f); };
  }
  const std::unique_ptr<FrameSink> sink =
      makeFrameSink({o.output, scene.bitsPerChannel, scene.premultiplied, scene.frameRate});
  // A single frame to an image file counts as a still: it shows no progress, and the result line
  // names the file itself.
  const bool still = frames.size() == 1 && !isVideo(kind);
  Progress progress(err, still ? ProgressStyle::Quiet : sequence.progress, static_cast<long>(frames.size()));
  const SequenceStats stats = renderSequence(*host, job, *sink, progress);
  // Violations are read after globalSetdown, so the check also covers setdown; only the first
  // violation is reported.
  host->globalSetdown();
  if (const std::vector<std::string> violations = host->violations(); !violations.empty())
    throw RenderError("the module broke the host's rules: " + violations.front());
  const std::string size = " (" + std::to_string(stats.width) + " x " + std::to_string(stats.height) + ")";
  if (still)
    out << "wrote " << framePath(o.output, frames.front()) << size << "\n";
  else
    out << "wrote " << frames.size() << (frames.size() == 1 ? " frame to " : " frames to ") << o.output
        << size << "\n";
}

// A 16 x 16 transparent footage layer is enough to apply the effect and list its controls; nothing
// is rendered.
void controlsCommand(const std::string& modulePath, std::ostream& out) {
  std::unique_ptr<hostsim::SimulatedHost> host = loadHost(modulePath);
  hostsim::Composition& comp = host->project().addComposition("Comp", 16, 16);
  hostsim::Item& item = host->project().addFootage("layer", hostsim::SourcePixels::transparent(16, 16));
  hostsim::Layer& layer = host->project().addFootageLayer(comp, item);
  host->globalSetup();
  listControls(applyTheEffect(*host, layer), out);
  host->globalSetdown();
}

}  // namespace stratova::cli
