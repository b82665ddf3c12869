/*
 * Moves pixels between host images and the core's packed premultiplied float rows, at the host's
 * depth of 8 bits, 16 bits or float per channel. Each entry point picks the depth from the format
 * code once and calls a template made per depth, so the per-pixel loops hold no depth branch.
 * Reading scales integer channels to floats; writing clamps and rounds them back, optionally
 * compositing the cast over an under image of the same format first.
 */
#include "core/pixel_conversion.h"

#include <algorithm>
#include <cstring>

namespace stratova {

// Any code other than the two wider formats counts as 8-bit.
PixelDepth pixelDepthOf(uint32_t formatCode) {
  if (formatCode == kPixelFormatArgb128) return PixelDepth::Float32;
  if (formatCode == kPixelFormatArgb64) return PixelDepth::Bits16;
  return PixelDepth::Bits8;
}

int bytesPerPixel(PixelDepth depth) {
  switch (depth) {
    case PixelDepth::Float32:
      return 16;
    case PixelDepth::Bits16:
      return 8;
    case PixelDepth::Bits8:
      break;
  }
  return 4;
}

namespace {

// Reads the four channels of pixel x of a host row as floats.
template <PixelDepth Depth>
inline void readPixel(const unsigned char* row, int32_t x, float out[4]) {
  if constexpr (Depth == PixelDepth::Float32) {
    // memcpy copies the channels in the host's order and needs no float alignment of the host row.
    std::memcpy(out, row + static_cast<size_t>(x) * 16, 16);
  } else if constexpr (Depth == PixelDepth::Bits16) {
    uint16_t v[4];
    std::memcpy(v, row + static_cast<size_t>(x) * 8, 8);
    for (int c = 0; c < 4; ++c) out[c] = static_cast<float>(v[c]) * kScale16;
  } else {
    const unsigned char* p = row + static_cast<size_t>(x) * 4;
    for (int c = 0; c < 4; ++c) out[c] = static_cast<float>(p[c]) * kScale8;
  }
}

inline float clampUnit(float v) {
  // Comparisons with NaN are false, so NaN lands on 0.
  return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
}

template <PixelDepth Depth>
inline void storePixel(unsigned char* row, int32_t x, const float value[4]) {
  if constexpr (Depth == PixelDepth::Float32) {
    std::memcpy(row + static_cast<size_t>(x) * 16, value, 16);
  } else if constexpr (Depth == PixelDepth::Bits16) {
    uint16_t v[4];
    // Clamped, then rounded half up with 32768 as full scale: 0.5 gives 16384.5, stored as 16384,
    // and 1.0 gives 32768.
    for (int c = 0; c < 4; ++c) v[c] = static_cast<uint16_t>(clampUnit(value[c]) * 32768.0f + 0.5f);
    std::memcpy(row + static_cast<size_t>(x) * 8, v, 8);
  } else {
    unsigned char* p = row + static_cast<size_t>(x) * 4;
    // 0.5 gives 127.5 + 0.5 = 128; clamping first keeps every result within 0 to 255.
    for (int c = 0; c < 4; ++c) p[c] = static_cast<unsigned char>(clampUnit(value[c]) * 255.0f + 0.5f);
  }
}

template <PixelDepth Depth>
void convertRows(const ImageView& image, float* into) {
  // Host rows advance by rowBytes, which may include padding; the float rows are packed at 4 *
  // width.
  const size_t rowFloats = 4 * static_cast<size_t>(image.width);
  for (int32_t y = 0; y < image.height; ++y) {
    const unsigned char* row = image.row(y);
    float* dst = into + static_cast<size_t>(y) * rowFloats;
    for (int32_t x = 0; x < image.width; ++x) readPixel<Depth>(row, x, dst + 4 * static_cast<size_t>(x));
  }
}

// Rows [y0, y1) of the output from `rows`, the cast floats of those rows (row y0 first, packed).
template <PixelDepth Depth>
void writeRows(const float* rows, int32_t width, int32_t y0, int32_t y1, const ImageView& output,
               const ImageView* under) {
  // Only the rows and columns that the under image has are composited; elsewhere the cast stands alone.
  const int32_t underW = under ? std::min(under->width, width) : 0;
  const int32_t underH = under ? std::min(under->height, y1) : 0;
  for (int32_t y = y0; y < y1; ++y) {
    unsigned char* outRow = output.row(y);
    const unsigned char* underRow = y < underH ? under->row(y) : nullptr;
    const float* src = rows + static_cast<size_t>(y - y0) * 4 * static_cast<size_t>(width);
    for (int32_t x = 0; x < width; ++x) {
      float value[4] = {src[4 * x], src[4 * x + 1], src[4 * x + 2], src[4 * x + 3]};
      if (underRow && x < underW) {
        float u[4];
        // The under image is read at the output's depth, since one format code serves both.
        readPixel<Depth>(underRow, x, u);
        // Premultiplied over with channel 0 as alpha: cast alpha 0.25 over an opaque under pixel
        // gives 0.25 + 1 * 0.75 = 1.0; colours add the same way.
        const float keep = 1.0f - value[0];
        for (int c = 0; c < 4; ++c) value[c] = value[c] + u[c] * keep;
      }
      storePixel<Depth>(outRow, x, value);
    }
  }
}

}  // namespace

FloatImage convertWorldToFloat(const ImageView& image, uint32_t formatCode) {
  // An empty host image gives an empty float image; otherwise a zeroed one of its size is filled.
  FloatImage result = image.empty() ? FloatImage{} : FloatImage::zeros(image.width, image.height);
  convertWorldToFloat(image, formatCode, result);
  return result;
}

void convertWorldToFloat(const ImageView& image, uint32_t formatCode, FloatImage& into) {
  // A float image of another size is left untouched, and no error is reported.
  if (image.empty() || into.width != image.width || into.height != image.height) return;
  convertWorldRows(image, formatCode, into.pixels.data());
}

void convertWorldRows(const ImageView& image, uint32_t formatCode, float* into) {
  if (image.empty()) return;
  switch (pixelDepthOf(formatCode)) {
    case PixelDepth::Float32:
      convertRows<PixelDepth::Float32>(image, into);
      break;
    case PixelDepth::Bits16:
      convertRows<PixelDepth::Bits16>(image, into);
      break;
    case PixelDepth::Bits8:
      convertRows<PixelDepth::Bits8>(image, into);
      break;
  }
}

void writeOutputWorld(const FloatImage& cast, int32_t width, int32_t height, const ImageView& output,
                      uint32_t formatCode, const ImageView* under, bool composite) {
  writeOutputRows(cast, width, height, output, formatCode, under, composite, 0, height);
}

void writeOutputRows(const FloatImage& cast, int32_t width, int32_t height, const ImageView& output,
                     uint32_t formatCode, const ImageView* under, bool composite, int32_t y0, int32_t y1) {
  // The band is clipped to rows 0 to height; an empty band or a zero width writes nothing.
  y0 = std::max(y0, 0);
  y1 = std::min(y1, height);
  if (width < 1 || y0 >= y1) return;
  // The cast is read from its row y0 onward at a stride of 4 * width floats.
  writeOutputBand(cast.pixel(0, y0), width, y0, y1, output, formatCode, under, composite);
}

void writeOutputBand(const float* rows, int32_t width, int32_t y0, int32_t y1, const ImageView& output,
                     uint32_t formatCode, const ImageView* under, bool composite) {
  if (width < 1 || y0 >= y1 || output.pixels == nullptr) return;
  // Compositing happens only when asked for and an under image with pixels is given; otherwise the
  // cast is stored as it is.
  const ImageView* over = (composite && under && !under->empty()) ? under : nullptr;
  switch (pixelDepthOf(formatCode)) {
    case PixelDepth::Float32:
      writeRows<PixelDepth::Float32>(rows, width, y0, y1, output, over);
      break;
    case PixelDepth::Bits16:
      writeRows<PixelDepth::Bits16>(rows, width, y0, y1, output, over);
      break;
    case PixelDepth::Bits8:
      writeRows<PixelDepth::Bits8>(rows, width, y0, y1, output, over);
      break;
  }
}

}  // namespace stratova
