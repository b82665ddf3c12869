// The fast CPU caster: the same frame as castFrameCpu, float for float, in a fraction of the time.
//
// What makes it fast, without changing any result:
// - every per-instance constant of the hit test (normal, plane offset, the half-axes' Gram matrix) is
//   computed once per frame, by the same operations the literal caster repeats per pixel;
// - the output is cut into tiles of 16 x 16 pixels, and for every tile and instance a conservative test
//   decides whether any ray of the tile can meet the quad at a solid sample: the rays of a tile reach the
//   quad's plane inside the projective image of the tile's corners, which gives a range of source
//   positions, and a summed-area table of the source tells whether any pixel there is at least nearly
//   half opaque. Where the answer is no, the instance is skipped for the tile's pixels. Blocks of 4 x 4
//   tiles are tested first, for a few slices of a run at once and then for each slice where tiles need
//   tests of their own;
// - in opaque mode the winner is the hit with the smallest (t, list index). Instances with bitwise-equal
//   normals share one N . d per pixel, and for a fixed divisor the rounded quotient t = offset / (N . d)
//   is monotonic in the offset, so walking them in offset order visits them in exact t order and the
//   first solid hit of the group is its winner. Groups are then compared by (t, index). The walk starts
//   at the first plane ahead of the camera, and ends at a hit where the next offset is so much larger
//   that no later t can equal the hit's.
// - in translucent mode the list order is kept, and instances that cannot be hit are skipped;
// - slices that are shifted copies of one another (SliceRuns) are sampled by a ray along one line of the
//   source: after a miss, a map of distances to the nearest source block that may be solid
//   (SolidBlockDistances) lets the walk stride over every slice whose sample stays closer than that, and
//   the tile tests of such slices share their corner rays' hits. A tile row's rays stop looking while
//   their looks skip fewer slices than they cost;
// - a sample's four channels are interpolated, shaded, accumulated and stored as one vector of four
//   floats, each lane rounding as the literal caster's scalar code does; a sample inside the bevel inset
//   is rejected before it is read.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "raycast/cpu_caster.h"
#include "raycast/packed_pixel.h"
#include "raycast/slice_runs.h"
#include "raycast/solid_block_distances.h"
#include "raycast/solid_pixel_table.h"
#include "raycast/vec3d.h"

namespace stratova {

class FastCaster {
 public:
  // Runs task(0) ... task(count - 1), possibly on several threads; the tasks are independent.
  using ParallelRunner = std::function<void(int32_t count, const std::function<void(int32_t)>& task)>;

  // Prepares the frame (the per-tile tests run as `run` schedules them); the inputs must stay alive while
  // rows are cast. `blocks`, the source's solid-block distances when made already, are made here otherwise.
  // The preparation does not read the inputs' distance field: it may be computed meanwhile.
  explicit FastCaster(const CastInputs& inputs, const ParallelRunner& run = runInOrder,
                      std::unique_ptr<SolidBlockDistances> blocks = {});

  // Casts rows [y0, y1) into out (the whole frame's cast buffer). Rows are independent: bands may be
  // cast on different threads at once.
  void castRows(float* out, int32_t y0, int32_t y1) const;
  // Casts rows [y0, y1) (0 <= y0 <= y1 <= the output's height) into `rows`, a band of just those rows,
  // row y0 first, width * 4 floats a row: the floats castRows writes there.
  void castBand(float* rows, int32_t y0, int32_t y1) const;

  // Every row, on this thread.
  void castAll(float* out) const { castRows(out, 0, inputs_.height); }

  // The most memory the caster holds at once beyond the frame's own buffers, in bytes.
  size_t peakScratchBytes() const { return peakScratchBytes_; }

  static void runInOrder(int32_t count, const std::function<void(int32_t)>& task) {
    for (int32_t i = 0; i < count; ++i) task(i);
  }

 private:
  struct Prepared {
    Vec3 normal;
    float offset = 0.0f;  // (center - camPos) . normal
    QuadAxes axes;
    bool hittable = false;
    int32_t group = -1;        // groups_[group] (hittable instances only)
    int32_t normalClass = -1;  // equal for instances whose normals are equal bit for bit
  };
  // Instances whose plane normals point the same way, within kNearlyParallel: their walks visit them in
  // the order of their planes' distances from the camera.
  struct Group {
    Vec3 normal;  // every member's normal, bit for bit, when `uniform`
    bool uniform = true;
    Vec3d axis;         // the first member's unit normal
    double spread = 0;  // bounds |unit normal - axis| + the rounding of N . d over |N| |d|, for every member
  };
  // Tuning knobs: any values give the same floats; they trade the time of the tests against what they
  // skip, or memory against time.
  static constexpr int32_t kTile = 16;               // a side of the tiles whose rays share masks, in pixels
  static constexpr int32_t kBlockTiles = 4;          // a side of the blocks of tiles tested as one first
  static constexpr size_t kMaxSpannedWalks = 16;     // more walks than this keep no spans (memory)
  static constexpr size_t kMaskedTogether = 8;       // slices of a run masked by one task
  static constexpr double kSharedTestPixels = 12.0;  // how far their samples may spread to share a test
  // Unit normals closer than this share a group; any value gives the same floats.
  static constexpr double kNearlyParallel = 1e-4;

  // Correctness bounds: the results are the literal caster's only because these hold.
  static constexpr size_t kMostSpannedPositions = UINT16_MAX;  // spans_ hold walk positions in 16 bits
  // The most rounding slack, in quad coordinates, for which a quad's widened outline is projected (its
  // slack is computed for hits at |a|, |b| <= 1 + this); beyond it the quad may be seen in every tile.
  static constexpr double kMostQuadSlack = 1.0;
  // A point is clearly in front of the camera, where projecting it is well conditioned, when its depth
  // along F exceeds this share of its distance; rays clearly have length when |F| exceeds what the other
  // terms can take away by this share.
  static constexpr double kClearlyInFront = 1e-3;
  // The view matrix [F R Up] counts as invertible when its determinant exceeds this share of the product
  // of the axes' lengths (also the absolute margin of the ray-length test).
  static constexpr double kInvertibleView = 1e-6;
  // The camera is clear of a slice's plane, on one side of it, when its offset exceeds this share of
  // |N| (|c - P| + 1); nearer, rays of a tile may meet the plane on either side.
  static constexpr double kClearOfThePlane = 1e-6;

  void prepare();
  void groupInstances(const std::vector<int32_t>& hittable);
  bool everyRayHasLength() const;
  // Returns the size of the summed-area table it used.
  size_t buildTileMasks(const ParallelRunner& run);
  struct TileRange {
    int32_t tx0, tx1, ty0, ty1;  // inclusive
  };
  TileRange tilesCovering(const CloneInstance& inst) const;
  // What the masks of the slices at walk positions [first, end) of one run are made from: the tiles each
  // may be seen in, the corner rays' hits on the run over all of them, and the camera's side of each plane.
  struct RunPart {
    size_t walk = 0, run = 0, first = 0, end = 0;
    std::vector<TileRange> ranges;  // per slice
    TileRange all{0, -1, 0, -1};    // the union of the ranges
    int32_t rowCorners = 0;
    std::vector<SliceRuns::Hits> corners;  // corner (i, j) of the tiles in `all`, row by row
    std::vector<int> aheadSides;           // per slice: 1, -1, or 0 when the camera is nearly in the plane
    size_t lowest = 0, highest = 0;        // the walk positions of the slices of the lowest and highest s
    bool sameSides = false;                // every slice's plane ahead on the same, clear side
    const SliceRuns::Hits& cornerAt(int32_t i, int32_t j) const {
      return corners[static_cast<size_t>(j - all.ty0) * rowCorners + (i - all.tx0)];
    }
  };
  struct CornerHits;  // four corner rays' hits on a run (fast_caster.cpp)
  // cornerRays: the rays through the tile corners (unnormalised), row by row.
  RunPart runPart(size_t walk, size_t run, size_t first, size_t end,
                  const std::vector<Vec3d>& cornerRays) const;
  int partShows(const RunPart& part, const CornerHits& corners, const SolidPixelTable& solid) const;
  int sharedTest(const RunPart& part, const CornerHits& tile, const SolidPixelTable& solid) const;
  uint8_t tileMask(const RunPart& part, size_t i, const CornerHits& tile, const CornerHits& block, int shared,
                   int8_t& blockShows, const SolidPixelTable& solid) const;
  void maskRunPart(size_t walk, size_t run, size_t first, size_t end, const std::vector<Vec3d>& cornerRays,
                   const SolidPixelTable& solid);
  void buildSpans(const ParallelRunner& run);
  // The walk positions [first, end) that hold a tile's candidates.
  struct Span {
    size_t first, end;
  };
  Span spanOf(size_t tile, size_t walk) const;
  // castBand for a source of one depth.
  template <PixelDepth Depth>
  void castBandAt(float* rows, int32_t y0, int32_t y1) const;
  // One ray, looking along runs of slices on the credit of the rays before it.
  template <PixelDepth Depth>
  Pixel4 castOpaque(const RayContext& ctx, const uint8_t* mask, size_t tile,
                    SliceRuns::LookCredit& credit) const;
  template <PixelDepth Depth>
  Pixel4 castTranslucent(const RayContext& ctx, const uint8_t* mask, size_t tile,
                         SliceRuns::LookCredit& credit) const;

  CastInputs inputs_;
  ViewGrid grid_;
  bool active_ = false;  // false: the frame is all zeros
  bool translucent_ = false;
  bool raysRegular_ = false;  // every pixel's ray can be normalised, so empty tiles need no rays at all
  std::vector<Prepared> prepared_;
  std::vector<Vec3> columnRays_;  // F + R rx of every column: a pixel's ray adds Up ry, as rayDirection does
  // The orders in which instances are walked. Translucent: one walk, nearest (last) first. Opaque: for
  // every group g, walk 2g by the planes' signed distances from the camera (offset / |N|) and index, and
  // walk 2g + 1 by the negated distances: the order of t for rays with N . d > 0 and N . d < 0. In a
  // uniform group that order is exact; otherwise it holds up to the group's spread, which the walk bounds.
  std::vector<std::vector<int32_t>> walks_;
  // Opaque walks only, per walk: the first position whose plane may lie ahead of the camera (t > 0 for
  // the sign of N . d the walk is taken for), per position whether a hit there ends the walk (uniform
  // groups: every later slice's offset is so much larger that its t exceeds the hit's) and the distance
  // ahead of the camera of the plane there (non-uniform groups: the walk's sign times offset / |N|).
  std::vector<size_t> firstAhead_;
  std::vector<std::vector<uint8_t>> hitEndsWalk_;
  std::vector<std::vector<double>> distanceAhead_;
  std::vector<Group> groups_;
  int32_t tilesX_ = 0;
  int32_t tilesY_ = 0;
  std::vector<uint8_t> masks_;   // tile by tile, one byte per instance (non-zero: may hit); empty: no masks
  std::vector<uint16_t> spans_;  // tile by tile, walk by walk: [first, end); kept for a few walks only
  std::vector<uint8_t> tileEmpty_;               // tiles no instance can be seen in
  std::unique_ptr<SolidBlockDistances> blocks_;  // see RayContext::blockDistances
  std::vector<SliceRuns> runs_;                  // one per walk
  size_t peakScratchBytes_ = 0;
};

// The whole frame on this thread: the same cast buffer as castFrameCpu.
void castFrameFast(const CastInputs& inputs, float* out);

}  // namespace stratova
