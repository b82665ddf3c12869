// What `stratova render` tells about a sequence while it runs, on the error stream: on a terminal one bar
// redrawn in place (frames done / total, frames per second, time left), otherwise one plain line per
// finished frame; nothing with --quiet.
#pragma once

#include <chrono>
#include <functional>
#include <ostream>
#include <string>

#include "sequence/progress_listener.h"

namespace stratova::cli {

enum class ProgressStyle { Bar, Lines, Quiet };

class TerminalProgress final : public ProgressListener {
 public:
  TerminalProgress(std::ostream& err, ProgressStyle style, long total);
  // A frame has been written (`what` names where).
  void frameDone(long frame, const std::string& what) override;
  // What each frame's line adds after where it went (its time and caster); empty adds nothing.
  void setFrameNote(std::function<std::string(long frame)> note) { note_ = std::move(note); }
  // Ends the bar's line.
  void finish() override;

  // The bar's text after `done` of `total` frames in `seconds`.
  static std::string barText(long done, long total, double seconds, int width = 30);

 private:
  std::ostream& err_;
  ProgressStyle style_;
  long total_;
  long done_ = 0;
  std::chrono::steady_clock::time_point start_;
  bool drawn_ = false;
  std::function<std::string(long)> note_;
};

// Whether the process's error stream is a terminal.
bool errorStreamIsTerminal();

}  // namespace stratova::cli
