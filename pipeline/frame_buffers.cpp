#include "pipeline/frame_buffers.h"

#include <algorithm>
#include <limits>
#include <new>

namespace stratova {

FrameBufferPool::Lease FrameBufferPool::lease(int32_t width, int32_t height) {
  if (width > std::numeric_limits<int32_t>::max() / 4) throw std::bad_alloc();
  FloatImage image;
  image.width = std::max(width, 0);
  image.height = std::max(height, 0);
  image.rowFloats = image.width * 4;
  const size_t floats = static_cast<size_t>(image.rowFloats) * static_cast<size_t>(image.height);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The smallest idle buffer that holds the image; when none does, the idle ones are too small for the
    // frames rendered now and are freed rather than kept.
    auto best = idle_.end();
    for (auto it = idle_.begin(); it != idle_.end(); ++it)
      if (it->capacity() >= floats && (best == idle_.end() || it->capacity() < best->capacity())) best = it;
    if (best != idle_.end()) {
      image.pixels = std::move(*best);
      idle_.erase(best);
    } else {
      idle_.clear();
    }
  }
  // Only floats beyond the buffer's last size are value-initialised; the rest keep their old values.
  image.pixels.resize(floats);
  return Lease(*this, std::move(image));
}

void FrameBufferPool::giveBack(std::vector<float>&& pixels) {
  if (pixels.capacity() == 0) return;
  std::lock_guard<std::mutex> lock(mutex_);
  // Growing the list may fail for want of memory; the buffer is then simply freed.
  try {
    idle_.push_back(std::move(pixels));
  } catch (const std::bad_alloc&) {
  }
}

void FrameBufferPool::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  idle_.clear();
}

FrameBufferPool& frameBufferPool() {
  static FrameBufferPool pool;
  return pool;
}

}  // namespace stratova
