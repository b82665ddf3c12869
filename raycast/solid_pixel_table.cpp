#include "raycast/solid_pixel_table.h"

#include <algorithm>
#include <cmath>

namespace stratova {

SolidPixelTable::SolidPixelTable(const SolidBlockDistances& blocks)
    : blocks_(blocks),
      width_(blocks.width()),
      height_(blocks.height()),
      binsX_((width_ + kBin - 1) / kBin),
      binsY_((height_ + kBin - 1) / kBin),
      sums_(static_cast<size_t>(binsX_ + 1) * (binsY_ + 1), 0) {
  // A bin may hold a solid pixel when one of the blocks on its even columns and rows may be solid: those
  // cover its pixels (and no others), clamped at the image's edges.
  const auto binMayBeSolid = [&](int32_t i, int32_t j) {
    for (int32_t y = kBin * j; y < std::min(kBin * (j + 1), height_); y += 2)
      for (int32_t x = kBin * i; x < std::min(kBin * (i + 1), width_); x += 2)
        if (blocks.at(x, y) == 0) return true;
    return false;
  };
  for (int32_t j = 0; j < binsY_; ++j) {
    uint32_t rowSum = 0;
    for (int32_t i = 0; i < binsX_; ++i) {
      rowSum += binMayBeSolid(i, j);
      at(i + 1, j + 1) = at(i + 1, j) + rowSum;
    }
  }
}

bool SolidPixelTable::anySolid(int64_t x0, int64_t x1, int64_t y0, int64_t y1) const {
  x0 = std::max<int64_t>(x0, 0), y0 = std::max<int64_t>(y0, 0);
  x1 = std::min<int64_t>(x1, width_ - 1), y1 = std::min<int64_t>(y1, height_ - 1);
  if (x0 > x1 || y0 > y1) return false;
  // Block (x, y) may be solid exactly when one of pixels x .. x + 1, y .. y + 1 (clamped) may be. A
  // solid block at the centre has a pixel in the rectangle when the centre is not on its last column or
  // row; no solid block within reach of the centre leaves no solid pixel in it.
  const int64_t cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
  const uint8_t distance = blocks_.at(static_cast<int32_t>(cx), static_cast<int32_t>(cy));
  if (distance == 0 && x0 < x1 && y0 < y1) return true;
  if (distance > std::max(std::max(cx - x0, x1 - cx), std::max(cy - y0, y1 - cy))) return false;
  // The bins holding the rectangle's pixels.
  x0 /= kBin, x1 /= kBin, y0 /= kBin, y1 /= kBin;
  return get(x1 + 1, y1 + 1) - get(x0, y1 + 1) - get(x1 + 1, y0) + get(x0, y0) > 0;
}

bool SolidPixelTable::mayShowSolid(const CloneInstance& inst, double aMin, double aMax, double bMin,
                                   double bMax) const {
  if (!std::isfinite(aMin + aMax + bMin + bMax)) return true;
  if (aMax < -1.0 || aMin > 1.0 || bMax < -1.0 || bMin > 1.0) return false;  // outside the quad
  aMin = std::max(aMin, -1.0), aMax = std::min(aMax, 1.0);
  bMin = std::max(bMin, -1.0), bMax = std::min(bMax, 1.0);
  // Source positions, then the pixels a bilinear sample there reads (floor(W u - 0.5) and the next).
  const double u0 = inst.uv_u0 + (double(inst.uv_u1) - inst.uv_u0) * ((aMin + 1) * 0.5);
  const double u1 = inst.uv_u0 + (double(inst.uv_u1) - inst.uv_u0) * ((aMax + 1) * 0.5);
  const double v0 = inst.uv_v0 + (double(inst.uv_v1) - inst.uv_v0) * ((bMin + 1) * 0.5);
  const double v1 = inst.uv_v0 + (double(inst.uv_v1) - inst.uv_v0) * ((bMax + 1) * 0.5);
  const double uLo = std::min(u0, u1) - 1e-4, uHi = std::max(u0, u1) + 1e-4;
  const double vLo = std::min(v0, v1) - 1e-4, vHi = std::max(v0, v1) + 1e-4;
  if (!std::isfinite(uLo + uHi + vLo + vHi)) return true;
  if (uHi < 0.0 || uLo > 1.0 || vHi < 0.0 || vLo > 1.0) return false;  // samples outside are transparent
  // The positions are at least -0.5, where truncation gives floor or, below zero, a pixel that is clamped.
  const double w = width_, h = height_;
  const int64_t x0 = static_cast<int64_t>(std::max(uLo, 0.0) * w - 0.5) - 1;
  const int64_t x1 = static_cast<int64_t>(std::min(uHi, 1.0) * w - 0.5) + 2;
  const int64_t y0 = static_cast<int64_t>(std::max(vLo, 0.0) * h - 0.5) - 1;
  const int64_t y1 = static_cast<int64_t>(std::min(vHi, 1.0) * h - 0.5) + 2;
  return anySolid(x0, x1, y0, y1);
}

}  // namespace stratova
