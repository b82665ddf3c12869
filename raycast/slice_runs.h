// Runs of slices that are shifted copies of one another, for skipping many slices with one look-up.
//
// A run is a stretch of consecutive walk entries whose slices share their half-axes and source rectangle
// bit for bit and whose centres lie on one line (up to rounding, which is measured). Such slices are
// parallel, so a ray meets each plane at t = ((c - o) . N) / (N . d), and with c = c0 + s E the hit point
// relative to the centre, h = d t - (c - o), is affine in s, and so is the source position it samples.
// Where the source around one slice's sample holds no solid block for some distance, every slice whose
// sample lies closer than that can be skipped unread: the walk moves along the run in strides as long as
// the room around each sample allows.
#pragma once

#include <cstdint>
#include <vector>

#include "raycast/cast_inputs.h"
#include "raycast/solid_block_distances.h"
#include "raycast/vec3d.h"

namespace stratova {

class SliceRuns {
 public:
  SliceRuns(const CastInputs& inputs, const std::vector<int32_t>& walk);

  // The walk position just after the run that holds position i.
  size_t runEnd(size_t i) const { return runs_[runOf_[i]].end; }

  // The first walk position in [p, end) whose slice may show the ray along the unit direction dir a solid
  // sample, or end; [p, end) must lie in one run. p itself when the ray is too close to the planes to tell.
  size_t firstUnblocked(size_t p, size_t end, Vec3 dir, const SolidBlockDistances& blocks) const;

  size_t bytes() const;

 private:
  struct Run {
    size_t end = 0;
    Vec3d center;  // c0, the first slice's centre
    Vec3d shift;   // E: centres are c0 + s E + deviation
    Vec3d normal;
    double normalLen = 0;
    Vec3d toA, toB;                             // the rows of the map from h to (a, b)
    double shiftN = 0, shiftA = 0, shiftB = 0;  // E . N, E . toA, E . toB
    double reach = 0, axisLen = 0, det = 0;
    double deviation = 0;  // the largest |deviation| of a centre from the line, times the map's norm
    // Source pixel positions of the bilinear taps: x = x0 + xPerA a, y = y0 + yPerB b.
    double x0 = 0, xPerA = 0, y0 = 0, yPerB = 0;
  };
  Run runFrom(size_t first, size_t end, const std::vector<int32_t>& walk);

  const CloneInstance* instances_;
  Vec3d origin_;
  int32_t srcW_, srcH_;
  std::vector<Run> runs_;
  std::vector<uint32_t> runOf_;      // walk position -> run
  std::vector<double> s_;            // walk position -> s
  std::vector<double> sMin_, sMax_;  // walk position -> the range of s from there to the run's end
};

}  // namespace stratova
