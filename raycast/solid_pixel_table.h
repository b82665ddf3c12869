// Where the source can be solid: the conservative look-ups that let the fast caster skip slices a ray
// cannot see, without changing any result.
#pragma once

#include <cstdint>
#include <vector>

#include "core/clone_instance.h"
#include "raycast/solid_block_distances.h"

namespace stratova {

// Whether a source pixel of this alpha may, interpolated with its neighbours and rounded, give a sample
// of alpha 0.5 or more. Alpha at or above 0.49 may; so may NaN and alphas of large magnitude (only float
// images have them), for which interpolation can round by more than the 0.01 of slack.
inline constexpr float kMaybeSolidAlpha = 0.49f;
inline bool mayBeSolid(float alpha) {
  return !((alpha < kMaybeSolidAlpha) & (alpha > -1000.0f));  // without a branch: loops over pixels vectorise
}

// How far the float hit test's quad coordinates (a, b) may be from the exact ones, in (a, b) units, for a
// hit h = origin + dir * t - center with |origin| + |center| <= reach, |a| + |b| <= abMax, half-axes of
// lengths summing to axisLen whose Gram determinant is det (conditioning = axisLen^3 / det), and a ray
// meeting the plane at |N| |dir| / |N . dir| = grazing (at least 1). Each step rounds by a few units in
// the last place (6e-8); the distance t = offset / (N . dir) also inherits the error of N . dir relative
// to its size, which grows with grazing. The bound allows well over ten times both.
inline double hitRoundingSlack(double reach, double abMax, double axisLen, double conditioning,
                               double grazing) {
  return 1e-4 + (1e-5 + 2e-6 * grazing) * (reach + abMax * axisLen) * conditioning;
}

// Whether any source pixel in a rectangle may be solid, in constant time and conservatively (an answer
// of yes may be wrong, one of no never is). Most rectangles are settled by the block distance at their
// centre alone; the rest by a summed-area table of bins of kBin x kBin pixels, built from the block
// distances.
class SolidPixelTable {
 public:
  explicit SolidPixelTable(const SolidBlockDistances& blocks);
  size_t bytes() const { return sums_.capacity() * sizeof(uint32_t); }

  // Whether pixels [x0, x1] x [y0, y1] (clamped to the image) may hold one that may be solid.
  bool anySolid(int64_t x0, int64_t x1, int64_t y0, int64_t y1) const;

  // Whether a bilinear sample of inst's source rectangle at quad coordinates in [aMin, aMax] x [bMin, bMax]
  // (already widened for rounding) may be solid. True for bounds that are not finite.
  bool mayShowSolid(const CloneInstance& inst, double aMin, double aMax, double bMin, double bMax) const;

 private:
  uint32_t& at(int64_t x, int64_t y) { return sums_[static_cast<size_t>(y) * (binsX_ + 1) + x]; }
  uint32_t get(int64_t x, int64_t y) const { return sums_[static_cast<size_t>(y) * (binsX_ + 1) + x]; }
  const SolidBlockDistances& blocks_;
  int32_t width_, height_;
  static constexpr int32_t kBin = 4;  // pixels a side of a bin
  int32_t binsX_, binsY_;
  std::vector<uint32_t> sums_;  // (binsX + 1) x (binsY + 1): solid bins above and to the left
};

}  // namespace stratova
