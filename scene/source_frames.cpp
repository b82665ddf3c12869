/*
 * Keeps a numbered image sequence decoded in memory, frame by frame, for the source layer's
 * footage. The constructor decodes the first frame, and its width and height become the size every
 * other frame must match. load decodes one frame and stores it in loaded_, and release drops it.
 * The closure from provider maps a layer time to a frame number and returns the kept image, or
 * null if that frame is not loaded. Only loaded_ is guarded by mutex_; the other members are set
 * in the constructor and only read afterwards.
 */
#include "scene/source_frames.h"

#include <cmath>

#include "imageio/file_pixels.h"
#include "imageio/frame_range.h"
#include "imageio/image_files.h"
#include "imageio/tool_errors.h"

namespace stratova::cli {

SourceFrames::SourceFrames(std::string pattern, bool premultiplied, hostsim::BitDepth depth, long firstFrame,
                           uint64_t memoryLimit)
    : pattern_(std::move(pattern)), premultiplied_(premultiplied), depth_(depth), memoryLimit_(memoryLimit) {
  // first_ is set only here and never replaced. That lets load and firstFrame read it without
  // taking the lock.
  first_ = std::make_shared<const hostsim::HostImage>(
      readHostImage(framePath(pattern_, firstFrame), depth_, premultiplied_, memoryLimit_));
}

void SourceFrames::load(long frame) {
  const std::string path = framePath(pattern_, frame);
  // The size is checked from the header, so that a larger file is refused before it takes any memory the
  // render's estimate did not count.
  const ImageHeader header = readImageHeader(path);
  const int32_t width = first_->width(), height = first_->height();
  if (header.width != width || header.height != height)
    throw UsageError(path + ": " + std::to_string(header.width) + " x " + std::to_string(header.height) +
                     " differs from the sequence's " + std::to_string(width) + " x " +
                     std::to_string(height));
  auto pixels =
      std::make_shared<const hostsim::HostImage>(readHostImage(path, depth_, premultiplied_, memoryLimit_));
  // The size is checked a second time after decoding, because the file may have changed after its
  // header was read.
  if (pixels->width() != width || pixels->height() != height)
    throw UsageError(path + ": the file changed while it was read");
  // The lock covers only the map update, so decoding happens outside it. Loading a frame twice
  // replaces the kept image.
  std::lock_guard<std::mutex> lock(mutex_);
  loaded_[frame] = std::move(pixels);
}

void SourceFrames::release(long frame) {
  std::lock_guard<std::mutex> lock(mutex_);
  loaded_.erase(frame);
}

std::function<std::shared_ptr<const hostsim::HostImage>(double)> SourceFrames::provider(
    const hostsim::Composition& comp) {
  // The rates are copied into the closure. The closure still captures `this`, so this object must
  // outlive every footage item that holds the closure.
  const double framesPerTick = 1.0 / comp.timeStep();
  const double scale = comp.timeScale();
  const long start = comp.startFrame;
  return [this, framesPerTick, scale, start](double layerTime) -> std::shared_ptr<const hostsim::HostImage> {
    // The frame number is start + floor(layerTime × scale / timeStep), with 1e-6 added so that a
    // product a hair below a whole number does not drop to the frame before. For example, a time
    // of 0.5 with scale 24, step 1 and start 10 gives frame 22.
    const long frame = start + std::lround(std::floor(layerTime * scale * framesPerTick + 1e-6));
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = loaded_.find(frame);
    return found == loaded_.end() ? nullptr : found->second;
  };
}

}  // namespace stratova::cli
