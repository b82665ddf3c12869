#include "cmd/render_command.h"

#include <filesystem>

#include "cmd/gpu_tally.h"
#include "farm/farm_slurm.h"
#include "hostsim/gpu_choice.h"
#include "hostsim/host.h"
#include "hostsim/usable_cpus.h"
#include "imageio/frame_range.h"
#include "imageio/image_files.h"
#include "imageio/image_memory.h"
#include "imageio/same_file.h"
#include "imageio/temporary_file.h"
#include "imageio/tool_errors.h"
#include "imageio/utf8_path.h"
#include "imageio/written_frame.h"
#include "scene/control_values.h"
#include "scene/render_inputs.h"
#include "scene/scene_project.h"
#include "sequence/frame_sink.h"
#include "sequence/render_memory.h"
#include "sequence/sequence_renderer.h"
#include "sequence/video_sink.h"

namespace stratova::cli {

double cameraZoomFor(const RenderOptions& o) {
  return o.cameraZoom.value_or(defaultCameraZoom(o.compW));
}

A_Matrix4 cameraMatrixFor(const RenderOptions& o) {
  if (o.cameraMatrix) return cameraMatrixOfRows(*o.cameraMatrix);
  const Vec3 target = o.cameraTarget.value_or(defaultPointOfInterest(o.compW, o.compH));
  return hostsim::aimedCameraMatrix(
      o.cameraPosition.value_or(defaultCameraPosition(target, cameraZoomFor(o))), target);
}

namespace {

// --threads, or one render thread per CPU this process may run on.
int renderThreadsFor(const RenderOptions& o) {
  return o.threads > 0 ? o.threads : hostsim::usableCpuCount();
}

// Frames of a composition (--frames or a scene file) have numbered names; a still takes them as written.
FrameNaming namingOf(const Scene& scene, const SequenceOptions& sequence) {
  return sequence.frames || !scene.file.empty() ? FrameNaming::Numbered : FrameNaming::AsWritten;
}

// The frames to render, each within the composition and none of them writing over a file the render reads;
// --skip-existing leaves out those already written.
std::vector<long> framesToRender(const Scene& scene, const RenderOptions& o, const SequenceOptions& sequence,
                                 OutputKind kind, FrameNaming naming, std::vector<long>& leftOut) {
  std::vector<long> frames;
  if (sequence.frames) {
    frames = parseFrames(*sequence.frames);
    if (isVideo(kind)) checkVideoFrames("--frames", *sequence.frames, frames);
  } else if (!scene.file.empty()) {
    if (scene.frameCount() > kMaxFramesAtOnce)
      throw UsageError("the scene's composition has " + std::to_string(scene.frameCount()) +
                       " frames, more than the " + std::to_string(kMaxFramesAtOnce) +
                       " one render takes: name the frames to render with --frames");
    for (long f = 0; f < scene.frameCount(); ++f) frames.push_back(scene.startFrame + f);
  } else {
    frames = {scene.startFrame};
  }
  checkFramesInScene(scene, frames);
  if (naming == FrameNaming::Numbered) {
    if (!isVideo(kind)) checkFramePattern("-o", o.output);
    if (!scene.sourceStill) checkFramePattern("source", scene.source);
  }
  if (frames.size() > 1 && !isVideo(kind) && !hasFramePlaceholder(o.output))
    throw UsageError("-o: " + o.output + " has no #### for the frame number of a sequence of " +
                     std::to_string(frames.size()) + " frames" +
                     (sequence.frames ? ""
                                      : " (the scene's whole composition; --frames " +
                                            std::to_string(scene.startFrame) + " renders one)"));
  if (numberedSource(scene, naming)) checkSourceFramesExist(scene, frames);
  std::vector<std::string> outputs;
  if (isVideo(kind))
    outputs.push_back(o.output);
  else
    for (long f : frames) outputs.push_back(fileOfFrame(o.output, naming, f));
  refuseOutputsAmongInputs(outputs, renderInputs(scene, frames, naming));
  // What killed runs on this machine left of these files' temporaries (runs still alive keep theirs).
  removeStaleTemporaries(outputs);
  if (sequence.skipExisting) {
    if (isVideo(kind)) throw UsageError("--skip-existing: applies to image files, not to a video file");
    std::erase_if(frames, [&](long f) {
      if (!isWrittenFrame(fileOfFrame(o.output, naming, f))) return false;
      leftOut.push_back(f);
      return true;
    });
  }
  return frames;
}

// The sizes that decide what the render holds in memory, from the scene and the files' headers.
RenderShape renderShapeOf(const Scene& scene, const RenderOptions& o, const SequenceOptions& sequence,
                          OutputKind kind, FrameNaming naming, const std::vector<long>& frames) {
  RenderShape shape = sceneRenderShape(scene, frames, o.downsample, kind, naming);
  shape.framesInFlight =
      static_cast<int>(std::min<size_t>(static_cast<size_t>(std::max(sequence.jobs, 1)), frames.size()));
  shape.renderThreads = renderThreadsFor(o);
  shape.gpuMayRun = o.gpu != GpuChoice::Off;
  shape.gpu = o.gpu == GpuChoice::Require;  // may choose a CPU device, whose buffers are this process's
  return shape;
}

}  // namespace

void renderCommand(const Scene& scene, const RenderOptions& o, const SequenceOptions& sequence,
                   const std::string& modulePath, std::ostream& out, std::ostream& err) {
  const OutputKind kind = outputKindFor(o.output);  // an unwritable format is refused before any work
  VideoEncoding video = videoEncodingFor(o.output, o.video);
  video.pixelAspect = scene.compPixelAspect;
#if defined(_WIN32)
  constexpr const char* kGpuInterface = "Direct3D 11";
#else
  constexpr const char* kGpuInterface = "Vulkan";
#endif
  frameDepthOf(scene.bitsPerChannel);
  const FrameNaming naming = namingOf(scene, sequence);
  std::vector<long> leftOut;
  const std::vector<long> frames = framesToRender(scene, o, sequence, kind, naming, leftOut);
  const bool quiet = sequence.progress == ProgressStyle::Quiet;
  if (!quiet && !leftOut.empty() && !frames.empty())
    err << "leaving out " << leftOut.size() << (leftOut.size() == 1 ? " frame" : " frames")
        << " already written: " << framesText(leftOut) << "\n";
  if (frames.empty()) {
    if (!quiet) out << "every frame of " << o.output << " is already written\n";
    return;
  }
  // Everything the render's images need, told from the files' headers before any is read whole.
  const uint64_t memoryLimit = o.memoryLimit > 0 ? o.memoryLimit : defaultMemoryLimit();
  checkRenderMemory(estimateRenderMemory(renderShapeOf(scene, o, sequence, kind, naming, frames)),
                    memoryLimit);
  if (o.gpu == GpuChoice::Require) {
    // The driver is not started where it has no room to start in.
    if (const std::string shortfall = hostsim::gpuDriverRoomShortfall(); !shortfall.empty())
      throw RenderError("--gpu require: " + shortfall);
    if (hostsim::findAnyComputeDevice().empty())
      throw RenderError(std::string("--gpu require: no ") + kGpuInterface +
                        " device with a compute queue can be used here");
  }
  if (isVideo(kind)) requireFfmpeg(video.codec);

  std::unique_ptr<hostsim::SimulatedHost> host = loadHost(modulePath);
  if (o.threads > 0) host->setRenderThreads(o.threads);  // else the host's default, one per usable CPU
  host->setGpuChoice(o.gpu == GpuChoice::Off       ? hostsim::GpuChoice::Off
                     : o.gpu == GpuChoice::Require ? hostsim::GpuChoice::Any
                                                   : hostsim::GpuChoice::HardwareOnly);
  host->keepLayerImages(true);  // the footage does not change while the frames render
  const SceneSetup setup = setUpScene(*host, scene, frames.front(), memoryLimit, naming);

  GpuTally gpuTally(o.gpu);
  SequenceJob job;
  job.checkFrame = [&](long f, const hostsim::RenderResult& result) { gpuTally.count(f, result); };
  job.effect = setup.effect;
  job.frames = frames;
  job.downsample = o.downsample;
  job.jobs = sequence.jobs;
  if (setup.sourceFrames) {
    job.beforeFrame = [&](long f) { setup.sourceFrames->load(f); };
    job.afterFrame = [&](long f) { setup.sourceFrames->release(f); };
  }
  // Another process given the same frames may have written one since the list was made.
  if (sequence.skipExisting)
    job.alreadyWritten = [&](long f) { return isWrittenFrame(fileOfFrame(o.output, naming, f)); };
  const std::unique_ptr<FrameSink> sink =
      makeFrameSink({o.output, scene.bitsPerChannel, scene.premultiplied, scene.frameRate, naming, video});
  const bool still = frames.size() == 1 && !isVideo(kind);
  TerminalProgress progress(err, still ? ProgressStyle::Quiet : sequence.progress,
                            static_cast<long>(frames.size()));
  progress.setFrameNote([&](long f) { return gpuTally.takeFrameNote(f); });
  const SequenceStats stats = renderSequence(*host, job, *sink, progress);
  if (!still && sequence.progress == ProgressStyle::Lines) {
    // What a log needs to tell how the frames were rendered.
    const int threads = host->renderThreads().count();
    err << "rendered with " << threads << (threads == 1 ? " render thread" : " render threads")
        << (sequence.jobs > 1 ? ", " + std::to_string(sequence.jobs) + " frames at once" : "") << "\n";
  }
  host->globalSetdown();
  if (const std::vector<std::string> violations = host->violations(); !violations.empty())
    throw RenderError("the module broke the host's rules: " + violations.front());
  const long written = static_cast<long>(frames.size()) - stats.leftOut;
  const std::string size = " (" + std::to_string(stats.width) + " x " + std::to_string(stats.height) +
                           (isVideo(kind) ? paddingNote(video.codec, stats.width, stats.height) : "") + ")";
  if (quiet) return;
  if (written == 0)
    out << "every frame of " << o.output << " is already written\n";
  else if (still)
    out << "wrote " << fileOfFrame(o.output, naming, frames.front()) << size << "\n";
  else
    out << "wrote " << written << (written == 1 ? " frame to " : " frames to ") << o.output << size
        << (stats.leftOut > 0 ? ", leaving out " + std::to_string(stats.leftOut) + " written meanwhile" : "")
        << "\n";
  out << gpuTally.summary();
}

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
