// A numbered image sequence as the source layer's footage ("src/frame_####.png": the file of composition
// frame N, in the composition's numbering from its start frame, has N in place of the #s). Files are read by
// the sequence renderer before their frame renders, outside the host's callbacks, so that a missing or bad
// file is an error of the command, not of a render.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "hostsim/host_image.h"
#include "hostsim/project.h"

namespace stratova::cli {

class SourceFrames {
 public:
  // Reads the file of `firstFrame`, whose size every other file must have. Every file is decoded straight
  // into an image of the host's in `depth`. Throws UsageError (a file that decoded would exceed
  // `memoryLimit` bytes: MemoryLimitError).
  SourceFrames(std::string pattern, bool premultiplied, hostsim::BitDepth depth, long firstFrame,
               uint64_t memoryLimit);

  const std::shared_ptr<const hostsim::HostImage>& firstFrame() const { return first_; }
  // Reads the file of a frame and keeps it until release(frame). Throws UsageError naming the file.
  void load(long frame);
  void release(long frame);
  // What the host's footage item calls: the kept pixels of the composition frame at a layer time.
  std::function<std::shared_ptr<const hostsim::HostImage>(double)> provider(const hostsim::Composition& comp);

 private:
  std::string pattern_;
  bool premultiplied_;
  hostsim::BitDepth depth_;
  uint64_t memoryLimit_;
  std::shared_ptr<const hostsim::HostImage> first_;
  std::mutex mutex_;
  std::map<long, std::shared_ptr<const hostsim::HostImage>> loaded_;
};

}  // namespace stratova::cli
