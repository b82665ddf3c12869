#include "serve/render_job.h"

#include "imageio/frame_range.h"
#include "imageio/image_memory.h"
#include "imageio/same_file.h"
#include "imageio/tool_errors.h"
#include "scene/scene_project.h"
#include "sequence/frame_sink.h"
#include "sequence/sequence_renderer.h"
#include "sequence/video_sink.h"

namespace stratova::cli {

namespace {

// Counts the frames written into the job's progress.
class JobProgress final : public ProgressListener {
 public:
  JobProgress(std::mutex& mutex, RenderProgress& progress) : mutex_(mutex), progress_(progress) {}
  void frameDone(long, const std::string&) override {
    const std::lock_guard lock(mutex_);
    ++progress_.done;
  }

 private:
  std::mutex& mutex_;
  RenderProgress& progress_;
};

}  // namespace

RenderJob::~RenderJob() {
  stopping_ = true;
  if (thread_.joinable()) thread_.join();
}

RenderProgress RenderJob::progress() const {
  const std::lock_guard lock(mutex_);
  return progress_;
}

void RenderJob::start(const Scene& scene, const std::string& output, const std::string& framesText) {
  {
    const std::lock_guard lock(mutex_);
    if (progress_.state == "rendering") throw UsageError("a render is already running");
  }
  // The checks `stratova render` makes of a scene's frames and its output, in the same words.
  std::vector<long> frames;
  if (framesText.empty())
    for (long f = 0; f < scene.frameCount(); ++f) frames.push_back(scene.startFrame + f);
  else
    frames = parseFrames(framesText);
  checkFramesInScene(scene, frames);
  frameDepthOf(scene.bitsPerChannel);
  const OutputKind kind = outputKindFor(output);
  if (isVideo(kind)) {
    checkVideoFrames("--frames", framesText.empty() ? "the composition" : framesText, frames);
    requireFfmpeg(videoEncodingFor(output, {}).codec);
  } else {
    checkFramePattern("-o", output);
    if (frames.size() > 1 && !hasFramePlaceholder(output))
      throw UsageError("-o: " + output + " has no #### for the frame number of a sequence of " +
                       std::to_string(frames.size()) + " frames");
  }
  checkFramePattern("source", scene.source);
  std::vector<std::string> outputs;
  if (isVideo(kind))
    outputs.push_back(output);
  else
    for (long f : frames) outputs.push_back(fileOfFrame(output, FrameNaming::Numbered, f));
  std::vector<InputFile> inputs;
  if (!scene.input.empty()) inputs.push_back({scene.input, "the input"});
  if (hasFramePlaceholder(scene.source))
    for (long f : frames)
      inputs.push_back({framePath(scene.source, f), "the source frame of frame " + std::to_string(f)});
  else if (!scene.source.empty())
    inputs.push_back({scene.source, "the source"});
  refuseOutputsAmongInputs(outputs, inputs);

  if (thread_.joinable()) thread_.join();
  {
    const std::lock_guard lock(mutex_);
    progress_ = {"rendering", 0, static_cast<long>(frames.size()), output, ""};
  }
  thread_ = std::thread([this, scene, output, frames] { run(scene, output, frames); });
}

void RenderJob::run(Scene scene, std::string output, std::vector<long> frames) {
  std::string error;
  try {
    const std::lock_guard host(hostMutex_);
    std::unique_ptr<hostsim::SimulatedHost> simulated = loadHost(modulePath_);
    simulated->keepLayerImages(true);  // the footage does not change while the frames render
    const SceneSetup setup = setUpScene(*simulated, scene, frames.front(), defaultMemoryLimit());
    SequenceJob job;
    job.effect = setup.effect;
    job.frames = frames;
    job.checkFrame = [this](long, const hostsim::RenderResult&) {
      if (stopping_) throw RenderError("the preview was stopped");
    };
    if (setup.sourceFrames) {
      job.beforeFrame = [&](long f) { setup.sourceFrames->load(f); };
      job.afterFrame = [&](long f) { setup.sourceFrames->release(f); };
    }
    VideoEncoding video = videoEncodingFor(output, {});
    video.pixelAspect = scene.compPixelAspect;
    const std::unique_ptr<FrameSink> sink = makeFrameSink(
        {output, scene.bitsPerChannel, scene.premultiplied, scene.frameRate, FrameNaming::Numbered, video});
    JobProgress progress(mutex_, progress_);
    renderSequence(*simulated, job, *sink, progress);
    simulated->globalSetdown();
    if (const std::vector<std::string> violations = simulated->violations(); !violations.empty())
      throw RenderError("the module broke the host's rules: " + violations.front());
  } catch (const std::exception& e) {
    error = e.what();
  }
  const std::lock_guard lock(mutex_);
  progress_.state = error.empty() ? "done" : "failed";
  progress_.error = error;
}

}  // namespace stratova::cli
