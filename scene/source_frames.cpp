#include "scene/source_frames.h"

#include <cmath>

#include "imageio/file_pixels.h"
#include "imageio/frame_range.h"
#include "imageio/image_files.h"
#include "imageio/tool_errors.h"

namespace stratova::cli {

SourceFrames::SourceFrames(std::string pattern, bool premultiplied, long firstFrame, uint64_t memoryLimit)
    : pattern_(std::move(pattern)), premultiplied_(premultiplied), memoryLimit_(memoryLimit) {
  first_ = sourcePixelsOf(readImageFile(framePath(pattern_, firstFrame), memoryLimit_), premultiplied_);
}

void SourceFrames::load(long frame) {
  const std::string path = framePath(pattern_, frame);
  // The size is checked from the header, so that a larger file is refused before it takes any memory the
  // render's estimate did not count.
  const ImageHeader header = readImageHeader(path);
  if (header.width != first_.width || header.height != first_.height)
    throw UsageError(path + ": " + std::to_string(header.width) + " x " + std::to_string(header.height) +
                     " differs from the sequence's " + std::to_string(first_.width) + " x " +
                     std::to_string(first_.height));
  auto pixels = std::make_shared<const hostsim::SourcePixels>(
      sourcePixelsOf(readImageFile(path, memoryLimit_), premultiplied_));
  if (pixels->width != first_.width || pixels->height != first_.height)
    throw UsageError(path + ": the file changed while it was read");
  std::lock_guard<std::mutex> lock(mutex_);
  loaded_[frame] = std::move(pixels);
}

void SourceFrames::release(long frame) {
  std::lock_guard<std::mutex> lock(mutex_);
  loaded_.erase(frame);
}

std::function<std::shared_ptr<const hostsim::SourcePixels>(double)> SourceFrames::provider(
    const hostsim::Composition& comp) {
  const double framesPerTick = 1.0 / comp.timeStep();
  const double scale = comp.timeScale();
  const long start = comp.startFrame;
  return
      [this, framesPerTick, scale, start](double layerTime) -> std::shared_ptr<const hostsim::SourcePixels> {
        const long frame = start + std::lround(std::floor(layerTime * scale * framesPerTick + 1e-6));
        std::lock_guard<std::mutex> lock(mutex_);
        const auto found = loaded_.find(frame);
        return found == loaded_.end() ? nullptr : found->second;
      };
}

}  // namespace stratova::cli
