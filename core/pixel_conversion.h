// Conversion between the host's images (8-bit, 16-bit or 32-bit float, premultiplied A, R, G, B) and
// FloatImage. Nothing converts between straight and premultiplied alpha.
#pragma once

#include <cstdint>

#include "core/float_image.h"

namespace stratova {

// A pixel format code: four characters that read a, b, c, d in memory, so the first is the low byte.
constexpr uint32_t pixelFormatCode(char a, char b, char c, char d) {
  return static_cast<uint32_t>(static_cast<unsigned char>(a)) |
         (static_cast<uint32_t>(static_cast<unsigned char>(b)) << 8) |
         (static_cast<uint32_t>(static_cast<unsigned char>(c)) << 16) |
         (static_cast<uint32_t>(static_cast<unsigned char>(d)) << 24);
}

// The host's pixel format codes. Every code other than the 16-bit and float ones is read as 8-bit.
inline constexpr uint32_t kPixelFormatArgb32 = pixelFormatCode('a', 'r', 'g', 'b');
inline constexpr uint32_t kPixelFormatArgb64 = pixelFormatCode('a', 'e', '1', '6');
inline constexpr uint32_t kPixelFormatArgb128 = pixelFormatCode('a', 'e', '3', '2');

enum class PixelDepth { Bits8, Bits16, Float32 };
PixelDepth pixelDepthOf(uint32_t formatCode);
int bytesPerPixel(PixelDepth depth);

// Scales from a host channel value to a float: 8-bit by the float nearest to 1/255, 16-bit by 2^-15
// (the host's 16-bit full scale is 32768, not 65535).
inline constexpr float kScale8 = 0.003921569f;
inline constexpr float kScale16 = 1.0f / 32768.0f;

// The image's pixels as floats, every channel converted, nothing clamped. An image without pixels or
// without area gives an empty FloatImage.
FloatImage convertWorldToFloat(const ImageView& image, uint32_t formatCode);
// The same into `into`, which has the image's size (or is empty for an image without pixels): every float
// of it is written.
void convertWorldToFloat(const ImageView& image, uint32_t formatCode, FloatImage& into);
// The same into `into`, width x height pixels with rows packed (width * 4 floats a row), every float of it
// written; nothing for an image without pixels.
void convertWorldRows(const ImageView& image, uint32_t formatCode, float* into);

// Writes the cast buffer (width x height) into output in the frame's format. With composite set and an
// under image given, the cast is laid over the under image (premultiplied "over") where both have
// pixels; 8-bit and 16-bit values are clamped to [0, 1] (NaN to 0) and rounded half up.
void writeOutputWorld(const FloatImage& cast, int32_t width, int32_t height, const ImageView& output,
                      uint32_t formatCode, const ImageView* under, bool composite);
// The same for rows [y0, y1) only.
void writeOutputRows(const FloatImage& cast, int32_t width, int32_t height, const ImageView& output,
                     uint32_t formatCode, const ImageView* under, bool composite, int32_t y0, int32_t y1);
// The same for rows [y0, y1) of the output (0 <= y0, y1 <= its height) from `rows`, the cast floats of just
// those rows, row y0 first, width * 4 floats a row: a frame written band by band, without a whole-frame
// cast buffer.
void writeOutputBand(const float* rows, int32_t width, int32_t y0, int32_t y1, const ImageView& output,
                     uint32_t formatCode, const ImageView* under, bool composite);

}  // namespace stratova
