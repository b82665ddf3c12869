// The source image as the casters read it: the host's pixels where they lie, 8-bit and 16-bit channels
// turned into floats through exact tables (the floats the conversion to FloatImage gives, bit for bit),
// float pixels read in place. No frame needs a float copy of its source to cast it on the CPU.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/float_image.h"
#include "core/pixel_conversion.h"

namespace stratova {

struct SourceView {
  int32_t width = 0;
  int32_t height = 0;
  std::ptrdiff_t rowBytes = 0;
  PixelDepth depth = PixelDepth::Float32;
  const unsigned char* pixels = nullptr;
  const float* table = nullptr;  // 8-bit and 16-bit: channel value -> float (conversionTable)

  bool empty() const { return pixels == nullptr || width < 1 || height < 1; }
};

// A host image in the given pixel format; an image without pixels or without area gives an empty view.
SourceView sourceViewOf(const ImageView& image, uint32_t formatCode);
// A float image, read in place.
SourceView sourceViewOf(const FloatImage& image);
// Premultiplied float pixels, rowFloats floats from one row to the next, read in place.
SourceView floatSourceView(const float* pixels, int32_t rowFloats, int32_t width, int32_t height);

// The float of every 8-bit channel value (256 entries) or 16-bit one up to full scale (32769 entries), as
// the conversion to FloatImage computes it; null for float pixels. Built once, shared by every frame.
const float* conversionTable(PixelDepth depth);

// The texels of a source of one depth: channel c (0 = A) of pixel x of a row, premultiplied, as a float.
template <PixelDepth Depth>
struct SourceTexels {
  explicit SourceTexels(const SourceView& view)
      : pixels(view.pixels), rowBytes(view.rowBytes), table(view.table) {}

  const unsigned char* row(int32_t y) const { return pixels + rowBytes * y; }
  float channel(const unsigned char* row, int32_t x, int c) const {
    if constexpr (Depth == PixelDepth::Float32) {
      return reinterpret_cast<const float*>(row)[4 * static_cast<size_t>(x) + c];
    } else if constexpr (Depth == PixelDepth::Bits16) {
      uint16_t v;
      std::memcpy(&v, row + 8 * static_cast<size_t>(x) + 2 * c, 2);
      // Beyond full scale (no host writes it, but the bits allow it) the table ends: the same product.
      return v <= 32768 ? table[v] : static_cast<float>(v) * kScale16;
    } else {
      return table[row[4 * static_cast<size_t>(x) + c]];
    }
  }

  const unsigned char* pixels;
  std::ptrdiff_t rowBytes;
  const float* table;
};

// For every pixel x of row y, out[x] = (alpha of the pixel >= level) as 0 or 1, also for a NaN alpha when
// nanCounts. 8-bit and 16-bit channels become floats in increasing order of their values, so for them this
// is one comparison of the stored values with the least that reaches `level`.
void alphaAtLeast(const SourceView& view, int32_t y, float level, bool nanCounts, uint8_t* out);

// Calls f(SourceTexels<depth of view>{view}) and returns what it returns.
template <class F>
decltype(auto) withTexels(const SourceView& view, F&& f) {
  switch (view.depth) {
    case PixelDepth::Bits8:
      return f(SourceTexels<PixelDepth::Bits8>(view));
    case PixelDepth::Bits16:
      return f(SourceTexels<PixelDepth::Bits16>(view));
    case PixelDepth::Float32:
      break;
  }
  return f(SourceTexels<PixelDepth::Float32>(view));
}

}  // namespace stratova
