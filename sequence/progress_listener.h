// What a sequence tells while it runs: each front end draws it in its own way (a terminal bar, lines, a
// page), or ignores it.
#pragma once

#include <string>

namespace stratova::cli {

class ProgressListener {
 public:
  virtual ~ProgressListener() = default;
  // A frame has been written (`what` names where).
  virtual void frameDone(long frame, const std::string& what) = 0;
  // The last frame has been written.
  virtual void finish() {}
};

// A listener that ignores everything.
class SilentProgress final : public ProgressListener {
 public:
  void frameDone(long, const std::string&) override {}
};

}  // namespace stratova::cli
