/*
 * Runs a planned sequence render on a worker thread while other threads read its progress. start
 * plans the frames, joins any finished thread, resets progress_ and launches run with copies of
 * the scene, output and plan. run holds the shared host mutex for the whole render, loads a
 * simulated host, sets up the scene and streams frames into a sink, and JobProgress adds one to
 * the done count per frame. The destructor sets stopping_, which checkFrame turns into an error
 * after the current frame, then joins.
 */
#include "serve/render_job.h"

#include <algorithm>

#include "hostsim/usable_cpus.h"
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
    // Takes the mutex that progress() reads under, so a poll never sees a count being written.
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

void RenderJob::start(const Scene& scene, const std::string& output, const std::string& frames,
                      uint64_t memoryLimit) {
  {
    const std::lock_guard lock(mutex_);
    // A finished or failed render may be replaced; only a running one is refused.
    if (progress_.state == "rendering") throw UsageError("a render is already running");
  }
  // Planned as `stratova render --scene` plans the scene's frames, in the same words: the whole composition
  // unless frames are asked for, one frame at a time on the host's render threads.
  RenderRequest request;
  request.output = output;
  // With startFrame 10 and 24 frames this gives "10-33"; a frame count below 1 is raised to 1, so
  // the range still names startFrame.
  request.frames = frames.empty()
                       ? std::to_string(scene.startFrame) + "-" +
                             std::to_string(scene.startFrame + std::max(scene.frameCount(), 1L) - 1)
                       : frames;
  request.renderThreads = hostsim::usableCpuCount();
  request.memoryLimit = memoryLimit;
  const RenderPlan plan = planRender(scene, request);

  // The earlier render is no longer "rendering" here, so its thread is done or about to return;
  // joining it before assigning thread_ keeps a joinable std::thread from being overwritten, which
  // would terminate the program.
  if (thread_.joinable()) thread_.join();
  {
    const std::lock_guard lock(mutex_);
    progress_ = {"rendering", 0, static_cast<long>(plan.frames.size()), output, ""};
  }
  // The copies let the thread outlive the caller's scene and strings.
  thread_ = std::thread([this, scene, output, plan] { run(scene, output, plan); });
}

void RenderJob::run(Scene scene, std::string output, RenderPlan plan) {
  std::string error;
  try {
    // Held for the whole sequence, so anything else waiting on the same host mutex waits until
    // this render ends or fails.
    const std::lock_guard host(hostMutex_);
    std::unique_ptr<hostsim::SimulatedHost> simulated = loadHost(modulePath_);
    simulated->keepLayerImages(true);  // the footage does not change while the frames render
    const SceneSetup setup =
        setUpScene(*simulated, scene, plan.frames.front(), plan.memoryLimit, plan.naming);
    SequenceJob job;
    job.effect = setup.effect;
    job.frames = plan.frames;
    job.checkFrame = [this](long, const hostsim::RenderResult&) {
      // Throwing here ends the sequence after the current frame and reaches the catch below, so
      // the job reports failed with this message.
      if (stopping_) throw RenderError("the preview was stopped");
    };
    if (setup.sourceFrames) {
      // Captures setup by reference, which holds because renderSequence finishes within this
      // scope.
      job.beforeFrame = [&](long f) { setup.sourceFrames->load(f); };
      job.afterFrame = [&](long f) { setup.sourceFrames->release(f); };
    }
    const std::unique_ptr<FrameSink> sink = makeFrameSink(
        {output, scene.bitsPerChannel, scene.premultiplied, scene.frameRate, plan.naming, plan.video});
    JobProgress progress(mutex_, progress_);
    renderSequence(*simulated, job, *sink, progress);
    simulated->globalSetdown();
    // Checked after globalSetdown, so a rule broken during teardown is reported too; only the
    // first violation is shown.
    if (const std::vector<std::string> violations = simulated->violations(); !violations.empty())
      throw RenderError("the module broke the host's rules: " + violations.front());
  } catch (const std::exception& e) {
    // Every exception becomes the job's error instead of leaving the thread, where it would
    // terminate the program.
    error = e.what();
  }
  const std::lock_guard lock(mutex_);
  progress_.state = error.empty() ? "done" : "failed";
  progress_.error = error;
}

}  // namespace stratova::cli
