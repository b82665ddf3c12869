// Between an image file's samples and the host's pixels. A file holds R, G, B, A per pixel, straight or
// premultiplied (which only the caller knows); the host keeps premultiplied A, R, G, B (host_pixels.h).
#pragma once

#include <cstdint>

#include "hostmath/host_pixels.h"

namespace stratova::hostmath {

// A decoded row's samples as a codec gives them: R, G, B, A per pixel, 8-bit or 16-bit integers (full scale
// 255 or 65535, in the machine's byte order) or floats.
enum class SampleType { Uint8, Uint16, Float };

// A channel in [0, 1] (clamped; NaN as 0) as an integer of fullScale steps, rounded to nearest, half away
// from zero as lround does: c * fullScale is exact in a double, and no product of a float with a full
// scale below 2^30 lies close enough under a half-integer for adding 0.5 to round it up.
inline uint16_t quantizeChannel(float v, double fullScale) {
  const double c = v > 0.0f ? (v < 1.0f ? static_cast<double>(v) : 1.0) : 0.0;  // NaN fails both tests
  return static_cast<uint16_t>(c * fullScale + 0.5);
}

// A row of `width` decoded samples stored as a row of the host's pixels in `depth`: colour multiplied by
// alpha unless the file is premultiplied, each channel rounded as the depth stores it.
void storeFileRow(BitDepth depth, SampleType type, const void* samples, int32_t width, bool premultiplied,
                  unsigned char* row);

// Pixel x of a row of the host's pixels in depth D as a file's R, G, B, A floats, premultiplied or divided
// by alpha (0 where alpha is 0). Straight colour is not clamped: a float file keeps values above 1, and
// integer files clamp as they quantize.
template <BitDepth D>
void fileRgbaOf(const unsigned char* row, int32_t x, bool premultiplied, float* rgba) {
  const float a = channelIn<D>(row, x, 0);
  for (int c = 1; c < 4; ++c) {
    const float v = channelIn<D>(row, x, c);
    rgba[c - 1] = premultiplied ? v : (a > 0.0f ? v / a : 0.0f);
  }
  rgba[3] = a;
}

// A row of 8-bit host pixels as an 8-bit file's R, G, B, A bytes: quantizeChannel(v, 255) of fileRgbaOf's
// floats.
void fileBytesOfRow8(const unsigned char* argb, int32_t width, bool premultiplied, unsigned char* rgba);

}  // namespace stratova::hostmath
