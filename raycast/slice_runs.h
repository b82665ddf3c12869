// Runs of slices along one line, for skipping many slices with one look-up.
//
// A run is a stretch of consecutive walk entries whose slices share their source rectangle bit for bit,
// whose planes are parallel (their normals within kParallelRun of one another; the difference is measured)
// and whose centres lie on one line (up to rounding, which is measured too). A ray meets each plane at
// t = ((c - o) . N) / (N . d), and with c = c0 + s E the hit point relative to the centre,
// h = d t - (c - o), is affine in s. A slice's quad coordinates are its own linear map of h: in a rigid run
// (shifted copies: the same half-axes bit for bit) one map for all, so that they, and the source position
// sampled, are affine in s; in other runs (each slice scaled or turned, as Back Scale and Twist make them)
// they move from slice to slice by at most what the maps' differences allow. Where the source around one
// slice's sample holds no solid block for some distance, every slice whose sample lies closer than that can
// be skipped unread: the walk moves along the run in strides as long as the room around each sample
// allows.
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

  size_t runCount() const { return runs_.size(); }
  // The walk positions [first, end) of run r.
  size_t runFirst(size_t r) const { return runs_[r].first; }
  size_t runEnd(size_t r) const { return runs_[r].end; }
  // The position along its run's line of the centre of the slice at a walk position.
  double s(size_t position) const { return s_[position]; }

  // Where the ray along `ray` (of any length) meets the planes of run r's slices: h = h0 + s hS relative
  // to the centre of the slice at s, and in a rigid run (a, b) = (a0 + s aS, b0 + s bS); up to the run's
  // deviation from its line and from one normal.
  struct Hits {
    double a0 = 0, aS = 0, b0 = 0, bS = 0;
    Vec3d h0, hS;
    double grazing = 0;  // |N| |ray| / |N . ray|
    int side = 0;        // sign of N . ray for every slice; 0 when the ray runs (nearly) along the planes
  };
  Hits hitsAlong(size_t r, Vec3d ray) const;
  // The quad coordinates of those hits on the slice at a walk position of run r.
  struct QuadPoint {
    double a, b;
  };
  QuadPoint hitAt(const Hits& hits, size_t position) const;
  bool rigid(size_t r) const { return runs_[r].rigid; }
  // How far, at most, the hits move in source pixels from one slice of run r to the next, between slices
  // whose positions s along the run lie in [sLo, sHi].
  double pixelsPerSlice(size_t r, const Hits& hits, double sLo, double sHi) const;
  // How far the hit test's (a, b) may be from those of hitsAlong, for |a| + |b| <= abMax.
  double slack(size_t r, double abMax, double grazing) const;

  // What looks along runs have earned: a look costs about as much as a few hit tests and two more for
  // every block distance it reads, and earns the slices it skips. Rays that follow one another (a tile's row
  // of pixels) share one credit; without credit (rays that cross the source fast, as at grazing angles) looks
  // are declined, which slowly returns it. Whatever is looked at or declined, the pixels are the same.
  struct LookCredit {
    int32_t balance = 0;
  };

  // One ray's walk through the runs: after each miss, the slices it may skip.
  class Skipper {
   public:
    Skipper(const SliceRuns& runs, const SolidBlockDistances& blocks, Vec3 dir, LookCredit& credit)
        : runs_(runs), blocks_(blocks), dir_(dir), credit_(credit) {}
    // After a miss at walk position i, with the walk going on up to end: the last position it may skip
    // to, i itself when the next slice may show the ray a solid sample.
    size_t lastSkipped(size_t i, size_t end) {
      // One look per run: after a stride stops at a slice the ray misses, the next slices are mostly
      // misses near the solid source as well, which a look rarely skips.
      if (i + 1 >= end || runs_.runOf_[i + 1] == lookedAt_) return i;
      lookedAt_ = runs_.runOf_[i + 1];
      if (credit_.balance < 0) {  // declined
        ++credit_.balance;
        return i;
      }
      return look(i + 1, end) - 1;
    }

   private:
    // The first position from next on that the ray may need to test, looking along next's run.
    size_t look(size_t next, size_t end);

    const SliceRuns& runs_;
    const SolidBlockDistances& blocks_;
    Vec3 dir_;
    LookCredit& credit_;
    uint32_t lookedAt_ = UINT32_MAX;  // the last run looked along
  };

  size_t bytes() const;

 private:
  struct Run {
    size_t first = 0, end = 0;  // centres are c0 + s E + deviation, c0 the first slice's
    bool rigid = true;          // every slice has the first one's half-axes, bit for bit
    Vec3d normal;               // the first slice's
    double normalLen = 0;
    Vec3d shift, rel;                                 // E, and c0 - camera position
    Vec3d toA, toB;                                   // the first slice's map from h to (a, b)
    double shiftN = 0, shiftA = 0, shiftB = 0;        // E . N, E . toA, E . toB
    double relN = 0, relA = 0, relB = 0;              // the same for rel
    double reach = 0, axisLen = 0, conditioning = 0;  // see hitRoundingSlack; the largest of the slices'
    double deviation = 0;         // the largest |deviation| of a centre from the line, times the maps' norm
    double normalDeviation = 0;   // the largest distance of a slice's unit normal from the first one's
    double normA = 0, normB = 0;  // the largest norms of the slices' rows toA and toB
    double mapNorm = 0;           // the larger of the two
    double sStep = 0;             // the largest difference of s between neighbours in the walk
    // Runs that are not rigid: the largest |toA' - toA| and |toB' - toB| of neighbours.
    double stepA = 0, stepB = 0;
    // ... and the largest |toA - toA of the first slice|, and for toB.
    double driftA = 0, driftB = 0;
    // Source pixel positions of the bilinear taps: x = x0 + xPerA a, y = y0 + yPerB b.
    double x0 = 0, xPerA = 0, y0 = 0, yPerB = 0;
  };
  Run runFrom(size_t first, size_t end, const std::vector<int32_t>& walk);

  // Where a ray's samples on a run's slices lie: the top-left tap's source position, in a rigid run
  // x(s) = x0 + s xS, y(s) = y0 + s yS, otherwise from each slice's map of h0 + s hS, within margin of the
  // hit test's own from walk position `from` on.
  struct Track {
    double x0 = 0, xS = 0, y0 = 0, yS = 0;
    Vec3d h0, hS;
    double margin = 0;
    double stridesPerPixel = 0;  // slices it takes the sample to move one source pixel, at least
    bool usable = false;         // false when the ray is too close to the planes to tell
    bool rigid = true;
  };
  Track trackFor(size_t from, Vec3 dir) const;
  // The first walk position in [p, end), inside the track's run and after its `from`, whose slice may
  // show the ray a solid sample, or end. Adds the block distances it read to `reads`.
  template <bool Rigid>
  size_t firstUnblocked(const Track& track, size_t p, size_t end, const SolidBlockDistances& blocks,
                        int32_t& reads) const;

  // Unit normals of one run lie within this of the first slice's.
  static constexpr double kParallelRun = 1e-5;
  // Fewer slices than this left in a run are cheaper to test one by one.
  static constexpr size_t kMinSkipped = 3;
  // What a look costs, in slices it must skip to pay: a part for setting it up and one for every block
  // distance it reads, one after another as each stride depends on the last; each slice it falls short by
  // costs this many declined looks, and looks save up no more credit than the last.
  static constexpr int32_t kLookCost = 3;
  static constexpr int32_t kReadCost = 2;
  static constexpr int32_t kDeclinesPerSlice = 3;
  static constexpr int32_t kMostCredit = 8;

  const CloneInstance* instances_;
  Vec3d origin_;
  int32_t srcW_, srcH_;
  std::vector<Run> runs_;
  std::vector<uint32_t> runOf_;      // walk position -> run
  std::vector<double> s_;            // walk position -> s
  std::vector<double> sMin_, sMax_;  // walk position -> the range of s from there to the run's end
  std::vector<Vec3d> toA_, toB_;     // walk position -> the rows of its slice's map from h to (a, b)
};

}  // namespace stratova
