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
  size_t limit = jobs + (writeAlongside ? 1 : 0);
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
  // Renders the next frame once fewer than `limit` are alive (or leaves it out when another process has
  // written it meanwhile); false when there is nothing left to render.
  auto renderNext = [&] {
    size_t i = 0;
    {
      std::unique_lock<std::mutex> lock(mutex);
      changed.wait(lock, [&] { return failure || nextToRender >= count || alive < limit; });
      if (failure || nextToRender >= count) return false;
      i = nextToRender++;
      ++alive;
    }
    const long frame = job.frames[i];
    try {
      if (job.alreadyWritten && job.alreadyWritten(frame)) {
        std::lock_guard<std::mutex> lock(mutex);
        finished.emplace(i, std::nullopt);
        changed.notify_all();
        return true;
      }
      if (job.beforeFrame) job.beforeFrame(frame);
      hostsim::RenderResult result = host.render(*job.effect, {comp.frameTime(frame), job.downsample});
      if (job.afterFrame) job.afterFrame(frame);
      if (result.err != PF_Err_NONE)
        throw RenderError("frame " + std::to_string(frame) + ": the render failed with host error " +
                          std::to_string(result.err) +
                          (result.err == PF_Err_OUT_OF_MEMORY ? " (out of memory)" : ""));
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
      return false;
    }
    return true;
  };
  auto renderFrames = [&] {
    while (renderNext()) {
    }
  };

  // Render threads that cannot be started (a process or address-space limit) are done without; with none
  // at all, this thread renders each frame before writing it. Every thread started is joined on every path.
  std::vector<std::thread> workers;
  try {
    workers.reserve(std::min(jobs, count));
    while (workers.size() < std::min(jobs, count)) workers.emplace_back(renderFrames);
  } catch (const std::exception&) {
  }
  if (workers.empty()) {
    std::lock_guard<std::mutex> lock(mutex);
    limit = 1;
  }
  try {
    for (size_t i = 0; i < count; ++i) {
      std::optional<hostsim::HostImage> image;
      if (workers.empty()) renderNext();  // frame i, written before the next one renders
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
