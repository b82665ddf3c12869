/*
 * Reports render progress on the error stream: Lines prints one line per finished frame with an
 * optional note, Bar redraws one line in place and Quiet only counts; elapsed time for the rate
 * runs from construction.
 */
#include "cmd/terminal_progress.h"

#include <cmath>
#include <cstdio>
#include <iomanip>
#include <sstream>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace stratova::cli {

namespace {

// Whole seconds as h:mm:ss from an hour up, else m:ss: 3725.4 s gives "1:02:05", 65 s gives
// "1:05".
std::string clock(double seconds) {
  const long s = std::lround(seconds);
  std::ostringstream t;
  if (s >= 3600)
    t << s / 3600 << ":" << std::setw(2) << std::setfill('0') << (s / 60) % 60;
  else
    t << s / 60;
  t << ":" << std::setw(2) << std::setfill('0') << s % 60;
  return t.str();
}

}  // namespace

TerminalProgress::TerminalProgress(std::ostream& err, ProgressStyle style, long total)
    : err_(err), style_(style), total_(total), start_(std::chrono::steady_clock::now()) {}

std::string TerminalProgress::barText(long done, long total, double seconds, int width) {
  // With no total the bar is full; 10 of 40 frames at width 30 fills 300 / 40 = 7 cells,
  // truncated.
  const long filled = total > 0 ? done * width / total : width;
  std::ostringstream line;
  line << "[" << std::string(static_cast<size_t>(filled), '#')
       << std::string(static_cast<size_t>(width - filled), '.') << "] " << done << "/" << total << " frames";
  if (done > 0 && seconds > 0) {
    // 10 frames in 5 s is 2.00 fps, so the 30 frames still to do show "0:15 left".
    const double fps = done / seconds;
    line << "  " << std::fixed << std::setprecision(fps < 10 ? 2 : 1) << fps << " fps  "
         << clock((total - done) / fps) << " left";
  }
  return line.str();
}

void TerminalProgress::frameDone(long frame, const std::string& what) {
  ++done_;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  if (style_ == ProgressStyle::Lines) {
    const std::string note = note_ ? note_(frame) : "";
    err_ << "frame " << frame << " (" << done_ << "/" << total_ << "): " << what
         << (note.empty() ? "" : ", " + note) << "\n"
         << std::flush;
  } else if (style_ == ProgressStyle::Bar) {
    // The carriage return restarts the line and ESC [K erases what a longer earlier bar left past
    // the new text.
    err_ << "\r" << barText(done_, total_, seconds) << "\x1b[K" << std::flush;
    drawn_ = true;
  }
}

void TerminalProgress::finish() {
  // Only a drawn bar owes a newline; clearing the flag makes a second call write nothing.
  if (drawn_) err_ << "\n" << std::flush;
  drawn_ = false;
}

bool errorStreamIsTerminal() {
#if defined(_WIN32)
  return _isatty(_fileno(stderr)) != 0;
#else
  return ::isatty(STDERR_FILENO) != 0;
#endif
}

}  // namespace stratova::cli
