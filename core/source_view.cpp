#include "core/source_view.h"

namespace stratova {

namespace {

// The same products as the conversion to FloatImage (pixel_conversion.cpp), computed once per value, in
// static storage (the 16-bit table is 128 KiB, more than a render thread's stack should carry).
struct ConversionTables {
  float bits8[256];
  float bits16[32769];
  ConversionTables() {
    for (int v = 0; v < 256; ++v) bits8[v] = static_cast<float>(v) * kScale8;
    for (int v = 0; v <= 32768; ++v) bits16[v] = static_cast<float>(v) * kScale16;
  }
};

}  // namespace

const float* conversionTable(PixelDepth depth) {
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
