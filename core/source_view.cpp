/*
 * Builds the lookup tables that turn 8-bit and 16-bit channel values into floats, and wraps host
 * or float images as SourceViews for the casters. conversionTable owns one static
 * ConversionTables; sourceViewOf attaches the table for the format's depth, and floatSourceView
 * attaches none. alphaAtLeast uses that same table, through a binary search, to turn a float alpha
 * level into the least stored value that reaches it. Each row is then tested by comparing stored
 * values only.
 */
#include "core/source_view.h"

namespace stratova {

namespace {

// The same products as the conversion to FloatImage (pixel_conversion.cpp), computed once per value, in
// static storage (the 16-bit table is 128 KiB, more than a render thread's stack should carry).
struct ConversionTables {
  float bits8[256];
  // 32769 entries cover 0 through 32768 inclusive, because the host's 16-bit full scale is 32768.
  float bits16[32769];
  ConversionTables() {
    for (int v = 0; v < 256; ++v) bits8[v] = static_cast<float>(v) * kScale8;
    for (int v = 0; v <= 32768; ++v) bits16[v] = static_cast<float>(v) * kScale16;
  }
};

}  // namespace

const float* conversionTable(PixelDepth depth) {
  // A function-local static: built on the first call, and initialised only once even when threads
  // make that first call together.
  static const ConversionTables tables;
  switch (depth) {
    case PixelDepth::Bits8:
      return tables.bits8;
    case PixelDepth::Bits16:
      return tables.bits16;
    case PixelDepth::Float32:
      break;
  }
  return nullptr;
}

namespace {

// The least stored channel value in [0, limit] whose float reaches level (limit + 1 when none does).
uint32_t leastReaching(const SourceView& view, float level, uint32_t limit) {
  // Binary search over [0, limit + 1), valid because the floats increase with the stored value.
  // For 8-bit at level 0.5, 127 gives about 0.498 and 128 about 0.502, so the result is 128.
  uint32_t lo = 0, hi = limit + 1;
  while (lo < hi) {
    const uint32_t mid = (lo + hi) / 2;
    // Only the 16-bit search (limit 65535) reaches past 32768, where the same product the table
    // holds is computed directly.
    const float value = view.depth == PixelDepth::Bits8 ? view.table[mid]
                        : mid <= 32768                  ? view.table[mid]
                                                        : static_cast<float>(mid) * kScale16;
    if (value >= level)
      hi = mid;
    else
      lo = mid + 1;
  }
  return lo;
}

}  // namespace

void alphaAtLeast(const SourceView& view, int32_t y, float level, bool nanCounts, uint8_t* out) {
  const int32_t width = view.width;
  const unsigned char* row = view.pixels + view.rowBytes * y;
  if (view.depth == PixelDepth::Bits8) {
    const uint32_t least = leastReaching(view, level, 255);
    // No stored value reaches level, which is also the case for a NaN level since every comparison
    // with it fails; the whole row is 0.
    if (least > 255) return static_cast<void>(std::memset(out, 0, static_cast<size_t>(width)));
    const auto byte = static_cast<uint8_t>(least);
    for (int32_t x = 0; x < width; ++x) out[x] = row[4 * static_cast<size_t>(x)] >= byte;
  } else if (view.depth == PixelDepth::Bits16) {
    // least can be 65536, and then no uint16 passes, so no early return is needed.
    const uint32_t least = leastReaching(view, level, 65535);
    for (int32_t x = 0; x < width; ++x) {
      uint16_t v;
      std::memcpy(&v, row + 8 * static_cast<size_t>(x), 2);
      out[x] = v >= least;
    }
  } else {
    const float* pixels = reinterpret_cast<const float*>(row);
    for (int32_t x = 0; x < width; ++x) {
      const float alpha = pixels[4 * static_cast<size_t>(x)];
      // alpha != alpha holds only for NaN, so nanCounts adds NaN alphas and nothing else.
      out[x] = (alpha >= level) | (nanCounts & (alpha != alpha));
    }
  }
}

SourceView sourceViewOf(const ImageView& image, uint32_t formatCode) {
  if (image.empty()) return {};
  const PixelDepth depth = pixelDepthOf(formatCode);
  return {image.width,
          image.height,
          image.rowBytes,
          depth,
          static_cast<const unsigned char*>(image.pixels),
          conversionTable(depth)};
}

SourceView sourceViewOf(const FloatImage& image) {
  if (image.pixels.empty()) return {};
  return floatSourceView(image.pixels.data(), image.rowFloats, image.width, image.height);
}

SourceView floatSourceView(const float* pixels, int32_t rowFloats, int32_t width, int32_t height) {
  if (pixels == nullptr || width < 1 || height < 1) return {};
  return {width,
          height,
          static_cast<std::ptrdiff_t>(rowFloats) * static_cast<std::ptrdiff_t>(sizeof(float)),
          PixelDepth::Float32,
          reinterpret_cast<const unsigned char*>(pixels),
          nullptr};
}

}  // namespace stratova
