// How the host stores pixels: premultiplied A, R, G, B in 8-bit, 16-bit (full scale 32768) or float
// channels, and which pixels an image at a reduced resolution keeps.
#pragma once

#include <cstdint>
#include <cstring>

namespace stratova::hostmath {

enum class BitDepth { Eight = 8, Sixteen = 16, Float = 32 };

inline int bytesPerPixel(BitDepth depth) {
  return depth == BitDepth::Eight ? 4 : depth == BitDepth::Sixteen ? 8 : 16;
}

// A side of an image at 1/downsample resolution: every downsample-th pixel, from the first.
inline int32_t downsampledSide(int32_t side, int32_t downsample) {
  const int32_t n = downsample > 1 ? downsample : 1;
  return (side + n - 1) / n;
}

// Channel c (0 = A) of pixel x of a row of depth D, as a float in the depth's full scale (8-bit 255 = 1,
// 16-bit 32768 = 1).
template <BitDepth D>
float channelIn(const unsigned char* row, int32_t x, int c) {
  const size_t i = 4 * static_cast<size_t>(x) + static_cast<size_t>(c);
  if constexpr (D == BitDepth::Float) {
    float v;
    std::memcpy(&v, row + i * 4, 4);
    return v;
  } else if constexpr (D == BitDepth::Sixteen) {
    uint16_t v;
    std::memcpy(&v, row + i * 2, 2);
    return static_cast<float>(v / 32768.0);
  } else {
    return static_cast<float>(row[i] / 255.0);
  }
}

// A channel as an integer depth stores it: clamped to [0, 1] (NaN as 0), times fullScale (255 or 32768),
// rounded to nearest, half away from zero.
inline uint32_t storedChannel(float v, float fullScale) {
  const double clamped = v > 0.0f ? (v < 1.0f ? static_cast<double>(v) : 1.0) : 0.0;  // NaN fails both
  // The scaled value is small and not negative, so truncation is its floor and the fraction is exact.
  const double scaled = clamped * fullScale;
  const auto whole = static_cast<uint32_t>(scaled);
  return whole + (scaled - whole >= 0.5 ? 1u : 0u);
}

// Stores premultiplied A, R, G, B floats as pixel x of a row of depth D: 8-bit and 16-bit values rounded
// from the clamped floats, floats copied.
template <BitDepth D>
void storeIn(unsigned char* row, int32_t x, const float* argb) {
  constexpr size_t kChannelBytes = D == BitDepth::Eight ? 1 : D == BitDepth::Sixteen ? 2 : 4;
  unsigned char* pixel = row + static_cast<size_t>(x) * 4 * kChannelBytes;
  if constexpr (D == BitDepth::Float) {
    std::memcpy(pixel, argb, 16);
  } else if constexpr (D == BitDepth::Sixteen) {
    for (int c = 0; c < 4; ++c) {
      const auto v = static_cast<uint16_t>(storedChannel(argb[c], 32768.0f));
      std::memcpy(pixel + 2 * c, &v, 2);
    }
  } else {
    for (int c = 0; c < 4; ++c) pixel[c] = static_cast<unsigned char>(storedChannel(argb[c], 255.0f));
  }
}

}  // namespace stratova::hostmath
