// Large float buffers kept from one frame to the next.
//
// A sequence renders frames of one size over and over. Lending each frame the buffers that a finished frame
// gave back saves allocating, zero-filling and first-touching tens of megabytes per frame. A lent buffer
// holds whatever its last user left in it: whoever leases one writes every float before reading it.
// Renders on several threads lease at once; the pool's list of idle buffers, behind its mutex, is all they
// share. The idle buffers are freed at global setdown.
#pragma once

#include <mutex>
#include <utility>
#include <vector>

#include "core/float_image.h"

namespace stratova {

class FrameBufferPool {
 public:
  // An image of width x height lent for the lease's lifetime; it goes back to the pool when the lease ends.
  class Lease {
   public:
    Lease(FrameBufferPool& pool, FloatImage image) : pool_(&pool), image_(std::move(image)) {}
    Lease(Lease&& other) noexcept
        : pool_(std::exchange(other.pool_, nullptr)), image_(std::move(other.image_)) {}
    Lease& operator=(Lease&&) = delete;
    ~Lease() {
      if (pool_) pool_->giveBack(std::move(image_.pixels));
    }
    FloatImage& image() { return image_; }

   private:
    FrameBufferPool* pool_;
    FloatImage image_;
  };

  // A negative size counts as 0; a row too long to index with 32 bits cannot be allocated (std::bad_alloc).
  Lease lease(int32_t width, int32_t height);
  // Frees every idle buffer.
  void clear();

 private:
  void giveBack(std::vector<float>&& pixels);

  std::mutex mutex_;
  std::vector<std::vector<float>> idle_;
};

// The module's one pool, shared by every render.
FrameBufferPool& frameBufferPool();

}  // namespace stratova
