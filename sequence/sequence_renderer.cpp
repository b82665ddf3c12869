#include "sequence/sequence_renderer.h"

#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "imageio/tool_errors.h"

namespace stratova::cli {

SequenceStats renderSequence(hostsim::SimulatedHost& host, const SequenceJob& job, FrameSink& sink,
                             ProgressListener& progress) {
  const size_t count = job.frames.size();
  const hostsim::Composition& comp = *job.effect->layer().comp;
  // Frames alive at once: those rendering, plus a finished frame being written while the next renders when
  // the command has more than one thread. With one thread a frame is written before the next one starts,
  // so that the command keeps no more than that one thread busy.
  const size_t jobs = static_cast<size_t>(std::max(job.jobs, 1));
  const bool writeAlongside = jobs > 1 || host.renderThreads().count() > 1;
  const size_t limit = jobs + (writeAlongside ? 1 : 0);
  std::mutex mutex;
  std::condition_variable changed;
  size_t nextToRender = 0, alive = 0;
  std::map<size_t, std::optional<hostsim::HostImage>> finished;  // none: left out
  std::exception_ptr failure;
  SequenceStats stats;

  auto fail = [&](std::exception_ptr e) {
    std::lock_guard<std::mutex> lock(mutex);
    if (!failure) failure = e;
    changed.notify_all();
  };
  auto renderFrames = [&] {
    for (;;) {
      size_t i = 0;
      {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return failure || nextToRender >= count || alive < limit; });
        if (failure || nextToRender >= count) return;
        i = nextToRender++;
        ++alive;
      }
      const long frame = job.frames[i];
      try {
        if (job.alreadyWritten && job.alreadyWritten(frame)) {
          std::lock_guard<std::mutex> lock(mutex);
          finished.emplace(i, std::nullopt);
          changed.notify_all();
          continue;
        }
        if (job.beforeFrame) job.beforeFrame(frame);
        hostsim::RenderResult result = host.render(*job.effect, {comp.frameTime(frame), job.downsample});
        if (job.afterFrame) job.afterFrame(frame);
        if (result.err != PF_Err_NONE)
          throw RenderError("frame " + std::to_string(frame) + ": the render failed with host error " +
                            std::to_string(result.err));
        if (const std::vector<std::string> violations = host.violations(); !violations.empty())
          throw RenderError("frame " + std::to_string(frame) +
                            ": the module broke the host's rules: " + violations.front());
        if (job.checkFrame) job.checkFrame(frame, result);
        std::lock_guard<std::mutex> lock(mutex);
        stats.moduleSeconds += result.moduleSeconds;
        stats.width = result.output.width();
        stats.height = result.output.height();
        finished.emplace(i, std::move(result.output));
        changed.notify_all();
      } catch (...) {
        fail(std::current_exception());
        return;
      }
    }
  };

  std::vector<std::thread> workers;
  for (int j = 0; j < std::max(job.jobs, 1) && static_cast<size_t>(j) < count; ++j)
    workers.emplace_back(renderFrames);
  try {
    for (size_t i = 0; i < count; ++i) {
      std::optional<hostsim::HostImage> image;
      {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return failure || finished.count(i) != 0; });
        if (failure) break;
        image = std::move(finished.at(i));
        finished.erase(i);
      }
      if (image) {
        const std::string written = sink.write(job.frames[i], *image);
        host.recycle(std::move(*image));
        progress.frameDone(job.frames[i], written);
      } else {
        progress.frameDone(job.frames[i], "already written");
      }
      std::lock_guard<std::mutex> lock(mutex);
      if (!image) ++stats.leftOut;
      --alive;
      changed.notify_all();
    }
  } catch (...) {
    fail(std::current_exception());
  }
  for (std::thread& worker : workers) worker.join();
  progress.finish();
  if (failure) std::rethrow_exception(failure);
  sink.finish();
  return stats;
}

}  // namespace stratova::cli
