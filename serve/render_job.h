// A sequence rendered for the page, as `stratova render --scene` renders the scene's frames into numbered
// image files or a video: run on a thread of its own while the page asks how far it has come.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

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

  // Checks what the render asks for (frames as --frames takes them, empty for the whole composition; an
  // output as -o takes it) and starts it. Throws UsageError for bad input or while another render runs.
  void start(const Scene& scene, const std::string& output, const std::string& frames);
  RenderProgress progress() const;

 private:
  void run(Scene scene, std::string output, std::vector<long> frames);

  std::string modulePath_;
  std::mutex& hostMutex_;
  mutable std::mutex mutex_;  // guards progress_
  RenderProgress progress_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace stratova::cli
