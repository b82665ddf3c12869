// The render core's one image type, and the small view through which it sees the host's images.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>
#include <vector>

namespace stratova {

// Premultiplied A, R, G, B single-precision floats, rows packed (rowFloats = width * 4), row 0 first.
struct FloatImage {
  int32_t width = 0;
  int32_t height = 0;
  int32_t rowFloats = 0;
  std::vector<float> pixels;

  // An image of the given size with every float 0. A negative size counts as 0; a row too long to index
  // with 32 bits cannot be allocated.
  static FloatImage zeros(int32_t width, int32_t height) {
    if (width > std::numeric_limits<int32_t>::max() / 4) throw std::bad_alloc();
    FloatImage image;
    image.width = width > 0 ? width : 0;
    image.height = height > 0 ? height : 0;
    image.rowFloats = image.width * 4;
    image.pixels.assign(static_cast<size_t>(image.rowFloats) * static_cast<size_t>(image.height), 0.0f);
    return image;
  }

  bool empty() const { return width < 1 || height < 1; }
  float* pixel(int32_t x, int32_t y) {
    return pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(rowFloats) +
           4 * static_cast<size_t>(x);
  }
  const float* pixel(int32_t x, int32_t y) const {
    return pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(rowFloats) +
           4 * static_cast<size_t>(x);
  }
};

// A host image as the core sees it: size, bytes from one row to the next, and the pixels.
struct ImageView {
  int32_t width = 0;
  int32_t height = 0;
  std::ptrdiff_t rowBytes = 0;
  void* pixels = nullptr;

  bool empty() const { return pixels == nullptr || width < 1 || height < 1; }
  unsigned char* row(int32_t y) const { return static_cast<unsigned char*>(pixels) + rowBytes * y; }
};

}  // namespace stratova
