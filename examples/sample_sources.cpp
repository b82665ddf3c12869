/*
 * Draws three procedural test sources into zero-filled FloatImages: an orange ring crossed by a
 * bar with two round holes, a disc whose alpha fades at its rim, and three blocky letters.
 * setPixel takes straight colour and stores it premultiplied, A first. sampleSource picks one of
 * the three by index.
 */
#include "examples/sample_sources.h"

#include <algorithm>
#include <cmath>

namespace stratova::samples {

namespace {

void setPixel(FloatImage& image, int32_t x, int32_t y, float a, float r, float g, float b) {
  float* p = image.pixel(x, y);
  p[0] = a;
  p[1] = r * a;
  p[2] = g * a;
  p[3] = b * a;
}

}  // namespace

FloatImage logoWithHoles(int32_t width, int32_t height) {
  FloatImage image = FloatImage::zeros(width, height);
  const float s = static_cast<float>(std::min(width, height));
  const float cx = static_cast<float>(width) * 0.5f;
  const float cy = static_cast<float>(height) * 0.5f;
  for (int32_t y = 0; y < image.height; ++y) {
    for (int32_t x = 0; x < image.width; ++x) {
      // Pixel centres relative to the image centre, in units of the shorter side, so the shapes
      // keep their proportions at any size.
      const float px = (static_cast<float>(x) + 0.5f - cx) / s;
      const float py = (static_cast<float>(y) + 0.5f - cy) / s;
      const float r = std::sqrt(px * px + py * py);
      const bool ring = r < 0.46f && r > 0.30f;
      const bool bar = std::fabs(py) < 0.07f && std::fabs(px) < 0.40f;
      const float hx = std::fabs(px) - 0.27f;
      // Two holes of radius sqrt(0.003), about 0.055, mirrored at px = ±0.27 and py = 0.27.
      const bool hole = hx * hx + (py - 0.27f) * (py - 0.27f) < 0.003f;
      if ((ring || bar) && !hole) {
        // Red and green darken downwards: py = -0.46 gives 0.99, and py = 0.46 gives 0.76.
        const float shade = 0.75f + 0.25f * (0.5f - py);
        setPixel(image, x, y, 1.0f, 1.0f * shade, 0.55f * shade, 0.12f);
      }
    }
  }
  return image;
}

FloatImage softDisc(int32_t width, int32_t height) {
  FloatImage image = FloatImage::zeros(width, height);
  const float s = static_cast<float>(std::min(width, height)) * 0.5f;
  for (int32_t y = 0; y < image.height; ++y) {
    for (int32_t x = 0; x < image.width; ++x) {
      const float px = (static_cast<float>(x) + 0.5f) - static_cast<float>(width) * 0.5f;
      const float py = (static_cast<float>(y) + 0.5f) - static_cast<float>(height) * 0.5f;
      const float r = std::sqrt(px * px + py * py) / s;
      // Alpha is 1 up to r = 0.75, then falls linearly to 0 at r = 1; r = 0.875 gives 0.5.
      const float a = std::clamp((1.0f - r) * 4.0f, 0.0f, 1.0f);
      if (a > 0.0f) setPixel(image, x, y, a, 0.3f + 0.7f * (1.0f - r), 0.8f, 0.6f + 0.4f * r);
    }
  }
  return image;
}

FloatImage letterBlocks(int32_t width, int32_t height) {
  FloatImage image = FloatImage::zeros(width, height);
  // Each letter is drawn on a 5 x 7 grid of cells; 1 marks a filled cell.
  static const char* const kGlyphs[3][7] = {
      {"11110", "10001", "10001", "11110", "10100", "10010", "10001"},  // R
      {"11111", "00100", "00100", "00100", "00100", "00100", "00100"},  // T
      {"01110", "10001", "10001", "10001", "10001", "10001", "01110"},  // O
  };
  // Three 5-cell letters with 1-cell gaps make 17 cells across; dividing by 19 and 9 leaves at
  // least a cell of margin. At 640 x 320 the cell is 33, left 39 and top 44.
  const int32_t cell = std::max(1, std::min(width / 19, height / 9));
  const int32_t left = (width - cell * 17) / 2;
  const int32_t top = (height - cell * 7) / 2;
  for (int32_t y = 0; y < image.height; ++y) {
    for (int32_t x = 0; x < image.width; ++x) {
      const int32_t gx = (x - left) / cell;
      const int32_t gy = (y - top) / cell;
      // x < left is tested separately because integer division truncates towards zero; gx % 6 == 5
      // is the gap column after a letter.
      if (x < left || y < top || gy >= 7 || gx >= 17 || gx % 6 == 5) continue;
      const int32_t letter = gx / 6;
      if (kGlyphs[letter][gy][gx % 6] != '1') continue;
      const bool white = letter == 1;
      setPixel(image, x, y, 1.0f, white ? 0.95f : 0.15f, white ? 0.95f : 0.45f, white ? 0.95f : 0.95f);
    }
  }
  return image;
}

FloatImage sampleSource(int which, int32_t width, int32_t height) {
  // A negative which gives a negative remainder and so falls to letterBlocks.
  switch (which % 3) {
    case 0:
      return logoWithHoles(width, height);
    case 1:
      return softDisc(width, height);
    default:
      return letterBlocks(width, height);
  }
}

}  // namespace stratova::samples
