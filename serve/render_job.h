// A sequence rendered for the page, as `stratova render --scene` renders the scene's frames into numbered
// image files or a video: run on a thread of its own while the page asks how far it has come.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "plan/render_plan.h"
#include "scene/scene.h"

namespace stratova::cli {

struct RenderProgress {
  std::string state = "idle";  // idle, rendering, done, failed
  long done = 0, frames = 0;
  std::string output, error;
};

class RenderJob {
 public:
  // `hostMutex` is held while the module renders: one simulated host at a time in the process.
  RenderJob(std::string modulePath, std::mutex& hostMutex)
      : modulePath_(std::move(modulePath)), hostMutex_(hostMutex) {}
  ~RenderJob();  // stops a render under way after its current frame
  RenderJob(const RenderJob&) = delete;
  RenderJob& operator=(const RenderJob&) = delete;

  // Plans the render as `stratova render --scene` plans it (frames as --frames takes them, empty for the
  // whole composition; an output as -o takes it; the images within memoryLimit, 0 for the default) and
  // starts it. Throws as the planning does, or UsageError while another render runs.
  void start(const Scene& scene, const std::string& output, const std::string& frames, uint64_t memoryLimit);
  RenderProgress progress() const;

 private:
  void run(Scene scene, std::string output, RenderPlan plan);

  std::string modulePath_;
  std::mutex& hostMutex_;
  mutable std::mutex mutex_;  // guards progress_
  RenderProgress progress_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace stratova::cli
