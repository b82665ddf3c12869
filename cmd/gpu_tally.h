// What `stratova render --gpu` makes of the module's word on where it cast each frame (told through our own
// GPU choice suite): under require a frame cast on the CPU fails the run with the module's reason, the
// compiler's log included; under auto one summary per run says how many frames the GPU cast and why the
// others were not.
#pragma once

#include <map>
#include <mutex>
#include <string>

#include "cmd/render_options.h"
#include "hostsim/host.h"

namespace stratova::cli {

class GpuTally {
 public:
  explicit GpuTally(GpuChoice choice) : choice_(choice) {}

  // For each frame rendered without error, on its render thread, before the frame is written. Under
  // require, throws RenderError for a frame cast on the CPU or whose caster the module did not tell.
  void count(long frame, const hostsim::RenderResult& result);

  // The frame's module time and caster for a log line ("0.42 s on the CPU"), once per frame counted.
  std::string takeFrameNote(long frame);

  // Under auto: "GPU: 1 of 3 frames cast on the GPU; 2 on the CPU: <reason>" (every reason with its count,
  // frames with nothing to cast and frames the module said nothing about too); empty under off and require.
  std::string summary() const;

 private:
  GpuChoice choice_;
  mutable std::mutex mutex_;
  long frames_ = 0, onGpu_ = 0, nothingToCast_ = 0, untold_ = 0;
  std::map<std::string, long> onCpu_;  // frames by the reason they were not cast on the GPU
  std::map<long, std::string> notes_;  // frames counted and not yet noted
};

}  // namespace stratova::cli
