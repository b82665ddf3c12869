/*
 * Renders a scene through the loaded module with planning delegated to planRender, which settles
 * the frames, the output kind, the naming of frame files, the memory limit and the video encoding.
 * GPU requirements are checked before the module loads. Each rendered frame then passes through a
 * GpuTally, whose notes feed the progress lines and whose summary ends the report. With
 * --skip-existing, frames are both dropped at planning and checked again just before each one
 * renders, and the final counts subtract those written meanwhile.
 */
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
#include "plan/render_plan.h"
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
  // With no --threads the count is the CPUs this process may run on, not every CPU in the machine.
  return o.threads > 0 ? o.threads : hostsim::usableCpuCount();
}

}  // namespace

void renderCommand(const Scene& scene, const RenderOptions& o, const SequenceOptions& sequence,
                   const std::string& modulePath, std::ostream& out, std::ostream& err) {
#if defined(_WIN32)
  constexpr const char* kGpuInterface = "Direct3D 11";
#else
  constexpr const char* kGpuInterface = "Vulkan";
#endif
  // Every flag that bears on what and how much to render goes into the request, so planRender
  // alone decides the frames and limits.
  RenderRequest request;
  request.output = o.output;
  request.frames = sequence.frames;
  request.skipExisting = sequence.skipExisting;
  request.downsample = o.downsample;
  request.jobs = sequence.jobs;
  request.renderThreads = renderThreadsFor(o);
  request.gpuMayRun = o.gpu != GpuChoice::Off;
  request.gpuRequired = o.gpu == GpuChoice::Require;
  request.memoryLimit = o.memoryLimit;
  request.video = o.video;
  const RenderPlan plan = planRender(scene, request);
  const std::vector<long>& frames = plan.frames;
  const OutputKind kind = plan.kind;
  const FrameNaming naming = plan.naming;
  const bool quiet = sequence.progress == ProgressStyle::Quiet;
  // The left-out note is shown only when frames remain; when none remain, the message below says
  // so instead.
  if (!quiet && !plan.leftOut.empty() && !frames.empty())
    err << "leaving out " << plan.leftOut.size() << (plan.leftOut.size() == 1 ? " frame" : " frames")
        << " already written: " << framesText(plan.leftOut) << "\n";
  if (frames.empty()) {
    if (!quiet) out << "every frame of " << o.output << " is already written\n";
    return;
  }
  if (o.gpu == GpuChoice::Require) {
    // The driver is not started where it has no room to start in.
    if (const std::string shortfall = hostsim::gpuDriverRoomShortfall(); !shortfall.empty())
      throw RenderError("--gpu require: " + shortfall);
    // The device check is reached only when the driver has room to start.
    if (hostsim::findAnyComputeDevice().empty())
      throw RenderError(std::string("--gpu require: no ") + kGpuInterface +
                        " device with a compute queue can be used here");
  }

  std::unique_ptr<hostsim::SimulatedHost> host = loadHost(modulePath);
  if (o.threads > 0) host->setRenderThreads(o.threads);  // else the host's default, one per usable CPU
  host->setGpuChoice(o.gpu == GpuChoice::Off       ? hostsim::GpuChoice::Off
                     : o.gpu == GpuChoice::Require ? hostsim::GpuChoice::Any
                                                   : hostsim::GpuChoice::HardwareOnly);
  host->keepLayerImages(true);  // the footage does not change while the frames render
  // The plan's memory limit is used here, with the default already filled in by planRender.
  const SceneSetup setup = setUpScene(*host, scene, frames.front(), plan.memoryLimit, naming);

  GpuTally gpuTally(o.gpu);
  SequenceJob job;
  // Called for each frame rendered without error; under require, a CPU-cast frame throws from here
  // and ends the run.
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
  const std::unique_ptr<FrameSink> sink = makeFrameSink(
      {o.output, scene.bitsPerChannel, scene.premultiplied, scene.frameRate, naming, plan.video});
  // A single frame to an image file is a still: no progress, and the result names the file.
  const bool still = frames.size() == 1 && !isVideo(kind);
  TerminalProgress progress(err, still ? ProgressStyle::Quiet : sequence.progress,
                            static_cast<long>(frames.size()));
  // Each progress line takes its frame's GPU note once.
  progress.setFrameNote([&](long f) { return gpuTally.takeFrameNote(f); });
  const SequenceStats stats = renderSequence(*host, job, *sink, progress);
  // The thread line is printed only for sequences with line progress.
  if (!still && sequence.progress == ProgressStyle::Lines) {
    // What a log needs to tell how the frames were rendered.
    const int threads = host->renderThreads().count();
    err << "rendered with " << threads << (threads == 1 ? " render thread" : " render threads")
        << (sequence.jobs > 1 ? ", " + std::to_string(sequence.jobs) + " frames at once" : "") << "\n";
  }
  host->globalSetdown();
  // Violations are read after globalSetdown so the check covers setdown too; only the first is
  // reported.
  if (const std::vector<std::string> violations = host->violations(); !violations.empty())
    throw RenderError("the module broke the host's rules: " + violations.front());
  // Frames written by another process meanwhile are not counted: 10 planned with 2 found written
  // gives 8.
  const long written = static_cast<long>(frames.size()) - stats.leftOut;
  // For a video, paddingNote reports any padding the codec adds to the frame size.
  const std::string size = " (" + std::to_string(stats.width) + " x " + std::to_string(stats.height) +
                           (isVideo(kind) ? paddingNote(plan.video.codec, stats.width, stats.height) : "") +
                           ")";
  // Under quiet nothing is printed, but a failure above has still thrown.
  if (quiet) return;
  if (written == 0)
    out << "every frame of " << o.output << " is already written\n";
  else if (still)
    out << "wrote " << fileOfFrame(o.output, naming, frames.front()) << size << "\n";
  else
    out << "wrote " << written << (written == 1 ? " frame to " : " frames to ") << o.output << size
        << (stats.leftOut > 0 ? ", leaving out " + std::to_string(stats.leftOut) + " written meanwhile" : "")
        << "\n";
  // Empty unless --gpu auto.
  out << gpuTally.summary();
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
