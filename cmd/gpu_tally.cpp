/*
 * Tallies where the module cast each frame and turns it into per-frame notes and one summary.
 * count runs on render threads: under require it throws before anything is recorded, otherwise it
 * stores the frame's note and adds to one counter under the mutex. takeFrameNote hands each note
 * out once, and summary reads the counters, which gives text only under auto.
 */
#include "cmd/gpu_tally.h"

#include <iomanip>
#include <sstream>

#include "imageio/tool_errors.h"

namespace stratova::cli {

namespace {

// The module's reason without the line ends a compiler's log closes with.
std::string trimmed(std::string reason) {
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r')) reason.pop_back();
  // An empty reason becomes "no reason given", so such CPU frames share one entry in the summary.
  return reason.empty() ? "no reason given" : reason;
}

std::string frames(long n) {
  return std::to_string(n) + (n == 1 ? " frame" : " frames");
}

}  // namespace

void GpuTally::count(long frame, const hostsim::RenderResult& result) {
  using hostsim::FrameCaster;
  // These throws happen before the lock and the counters, so a refused frame is never counted.
  if (choice_ == GpuChoice::Require) {
    if (result.caster == FrameCaster::Cpu)
      throw RenderError("--gpu require: frame " + std::to_string(frame) +
                        " was cast on the CPU: " + trimmed(result.whyNotGpu));
    if (result.caster == FrameCaster::Unreported)
      throw RenderError("--gpu require: the module did not tell where it cast frame " +
                        std::to_string(frame) +
                        " (it does not know version 2 of the Stratova GPU Choice Suite)");
  }
  // The note is built before the lock is taken, keeping the locked part short; 0.4213 seconds
  // gives "0.42 s on the GPU".
  std::ostringstream note;
  note << std::fixed << std::setprecision(2) << result.moduleSeconds << " s "
       << (result.caster == FrameCaster::Gpu       ? "on the GPU"
           : result.caster == FrameCaster::Cpu     ? "on the CPU"
           : result.caster == FrameCaster::Nothing ? "with nothing to cast"
                                                   : "where the module did not tell");
  std::lock_guard<std::mutex> lock(mutex_);
  notes_[frame] = note.str();
  ++frames_;
  switch (result.caster) {
    case FrameCaster::Gpu:
      ++onGpu_;
      break;
    case FrameCaster::Cpu:
      // Reasons are grouped after trimming, so two that differ only in trailing line ends share
      // one count.
      ++onCpu_[trimmed(result.whyNotGpu)];
      break;
    case FrameCaster::Nothing:
      ++nothingToCast_;
      break;
    case FrameCaster::Unreported:
      ++untold_;
      break;
  }
}

std::string GpuTally::takeFrameNote(long frame) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto at = notes_.find(frame);
  // A frame never counted, or already taken, gives an empty note.
  if (at == notes_.end()) return "";
  std::string note = std::move(at->second);
  notes_.erase(at);
  return note;
}

std::string GpuTally::summary() const {
  // Off and require print no summary: require has already failed on any CPU frame.
  if (choice_ != GpuChoice::Auto) return "";
  std::lock_guard<std::mutex> lock(mutex_);
  std::string text = "GPU: " + std::to_string(onGpu_) + " of " + frames(frames_) + " cast on the GPU";
  // The map orders the reasons alphabetically, not by how often they occurred.
  for (const auto& [reason, n] : onCpu_) text += "; " + std::to_string(n) + " on the CPU: " + reason;
  if (nothingToCast_ > 0) text += "; " + std::to_string(nothingToCast_) + " with nothing to cast";
  if (untold_ > 0) text += "; " + std::to_string(untold_) + " not told by the module";
  return text + "\n";
}

}  // namespace stratova::cli
