// For every source pixel taken as the top-left tap of a bilinear sample (a "block" of four taps): how
// far, in pixels, the nearest block is whose sample may be solid. 0 marks such a block itself.
//
// Distances are Chebyshev (the larger of the column and row differences) and saturate at 255, so a block
// at distance d > r from here proves that no block within r columns and rows of it can give a solid
// sample: a ray whose samples stay that close can skip them unread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/frame_vector.h"
#include "core/source_view.h"

namespace stratova {

class SolidBlockDistances {
 public:
  // From the alpha channel of a source of any depth, read through its view (width and height at least 1).
  explicit SolidBlockDistances(const SourceView& source);
  // From premultiplied float pixels.
  SolidBlockDistances(const float* pixels, int32_t rowFloats, int32_t width, int32_t height)
      : SolidBlockDistances(floatSourceView(pixels, rowFloats, width, height)) {}

  const uint8_t* data() const { return distances_.data(); }
  uint8_t at(int32_t x, int32_t y) const { return distances_[static_cast<size_t>(y) * width_ + x]; }
  size_t bytes() const { return distances_.capacity(); }
  int32_t width() const { return width_; }
  int32_t height() const { return height_; }

 private:
  int32_t width_, height_;
  FrameVector<uint8_t> distances_;  // every byte written
};

}  // namespace stratova
