#include "raycast/solid_block_distances.h"

#include <algorithm>

#include "raycast/solid_pixel_table.h"

namespace stratova {

namespace {

constexpr uint8_t kFar = 255;

// One step further, saturating.
uint8_t further(uint8_t d) {
  return static_cast<uint8_t>(std::min<uint8_t>(d, kFar - 1) + 1);
}

// d[x] = min(d[x], reference[x - 1 .. x + 1] + 1), the step from a neighbouring row. The loops are kept
// simple enough for the compiler to vectorise.
void stepFromRow(uint8_t* d, const uint8_t* reference, int32_t w) {
  if (w == 1) {
    d[0] = std::min(d[0], further(reference[0]));
    return;
  }
  d[0] = std::min(d[0], further(std::min(reference[0], reference[1])));
  for (int32_t x = 1; x + 1 < w; ++x)
    d[x] = std::min(d[x], further(std::min(std::min(reference[x - 1], reference[x]), reference[x + 1])));
  d[w - 1] = std::min(d[w - 1], further(std::min(reference[w - 2], reference[w - 1])));
}

// Carrying distances along a row, d[x] = min(d[x], d[x - step] + 1) for x in order (step 1: from left to
// right; step -1: from right to left), one chain of gains at a time. Where no distance gains on its
// neighbour's, sixteen are checked at once, which the compiler vectorises: most rows are already right
// after the step from their neighbouring row.
void carryAlongRow(uint8_t* d, int32_t w, int32_t step) {
  const auto gains = [&](int32_t x) { return further(d[x - step]) < d[x]; };
  int32_t x = step > 0 ? 1 : w - 2;
  const auto inside = [&](int32_t at) { return at >= 0 && at < w; };
  while (inside(x)) {
    // Skip sixteen at a time while none gains, checked in ascending order of address whichever the step,
    // as one vector of bytes.
    while (inside(x + 15 * step)) {
      const uint8_t* block = d + (step > 0 ? x : x - 15);
      uint8_t any = 0;
      for (int32_t j = 0; j < 16; ++j) any |= static_cast<uint8_t>(further(block[j - step]) < block[j]);
      if (any) break;
      x += 16 * step;
    }
    for (; inside(x) && !gains(x); x += step) {
    }
    for (; inside(x) && gains(x); x += step) d[x] = further(d[x - step]);
  }
}

}  // namespace

SolidBlockDistances::SolidBlockDistances(const SourceView& source)
    : width_(source.width), height_(source.height), distances_(static_cast<size_t>(width_) * height_) {
  const int32_t w = width_, h = height_;
  const auto row = [&](int32_t y) { return distances_.data() + static_cast<size_t>(y) * w; };
  // A block may be solid when one of its taps may be: columns x and x + 1 of rows y and y + 1, clamped to
  // the image.
  std::vector<uint8_t> solidNow(static_cast<size_t>(w)), solidNext(static_cast<size_t>(w));
  const auto readRow = [&](int32_t y, std::vector<uint8_t>& solid) {
    // 8-bit and 16-bit alphas are never negative: those at or above 0.49 may be solid.
    if (source.depth != PixelDepth::Float32)
      return alphaAtLeast(source, y, kMaybeSolidAlpha, false, solid.data());
    const float* p = reinterpret_cast<const float*>(source.pixels + source.rowBytes * y);
    for (int32_t x = 0; x < w; ++x) solid[x] = mayBeSolid(p[4 * static_cast<size_t>(x)]);
  };
  readRow(0, solidNext);
  for (int32_t y = 0; y < h; ++y) {
    solidNow.swap(solidNext);
    if (y + 1 < h) readRow(y + 1, solidNext);
    const std::vector<uint8_t>& below = y + 1 < h ? solidNext : solidNow;
    uint8_t* d = row(y);
    for (int32_t x = 0; x + 1 < w; ++x)
      d[x] = (solidNow[x] | solidNow[x + 1] | below[x] | below[x + 1]) ? 0 : kFar;
    d[w - 1] = (solidNow[w - 1] | below[w - 1]) ? 0 : kFar;
  }

  // Two chamfer passes with unit steps to all eight neighbours give the exact Chebyshev distance: first
  // from the blocks above and to the left, then from those below and to the right.
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* d = row(y);
    if (y > 0) stepFromRow(d, row(y - 1), w);
    carryAlongRow(d, w, 1);
  }
  for (int32_t y = h - 1; y >= 0; --y) {
    uint8_t* d = row(y);
    if (y + 1 < h) stepFromRow(d, row(y + 1), w);
    carryAlongRow(d, w, -1);
  }
}

}  // namespace stratova
