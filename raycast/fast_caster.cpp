#include "raycast/fast_caster.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

#include "raycast/canonical_nan.h"

namespace stratova {

namespace {

bool sameBits(Vec3 a, Vec3 b) {
  return std::memcmp(&a, &b, sizeof(Vec3)) == 0;
}

// Whether the bytes [p, p + n) are all 0.
bool allZero(const uint8_t* p, size_t n) {
  uint64_t any = 0;
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t word;
    std::memcpy(&word, p + i, 8);
    any |= word;
  }
  for (; i < n; ++i) any |= p[i];
  return any == 0;
}

// How far the hit test's quad coordinates (a, b) may lie from the exact ones for a ray from `camPos` that
// meets the quad's plane at |a|, |b| <= 2: the masks' error model (hitRoundingSlack), with the most
// grazing such ray. Infinite or NaN when nothing bounds it (the camera in the plane, parallel axes).
double quadHitSlack(const CloneInstance& inst, Vec3 camPos) {
  const Vec3d u = toDouble(inst.halfU), v = toDouble(inst.halfV);
  const Vec3d rel = toDouble(inst.center) - toDouble(camPos);
  const double axisLen = lengthD(u) + lengthD(v);
  const Vec3d uxv = crossD(u, v);  // |u x v|^2 = uu vv - uv^2, without the difference's cancellation
  const double conditioning = axisLen * axisLen * axisLen / dotD(uxv, uxv);
  // Every ray to a point X of the plane has N . (X - P) = N . rel, so the most grazing one meets the
  // farthest point.
  const Vec3d normal = toDouble(cross(inst.halfU, inst.halfV));
  const double grazing = lengthD(normal) * (lengthD(rel) + 2.0 * axisLen) / std::fabs(dotD(normal, rel));
  const double reach = sumOfMagnitudes(toDouble(camPos)) + sumOfMagnitudes(toDouble(inst.center));
  return hitRoundingSlack(reach, 4.0, axisLen, conditioning, std::max(grazing, 1.0));
}

}  // namespace

FastCaster::FastCaster(const CastInputs& inputs, const ParallelRunner& run,
                       std::unique_ptr<SolidBlockDistances> blocks)
    : inputs_(inputs), grid_(inputs.camera.hFov, inputs.width, inputs.height), blocks_(std::move(blocks)) {
  active_ = inputs_.width >= 1 && inputs_.height >= 1 && inputs_.instanceCount >= 1 && inputs_.srcW >= 1 &&
            inputs_.srcH >= 1 && inputs_.source.pixels != nullptr;
  if (!active_) return;
  translucent_ = inputs_.instances[0].alpha < kOpaqueAlpha;
  prepare();
  raysRegular_ = everyRayHasLength();
  columnRays_.resize(static_cast<size_t>(inputs_.width));
  for (int32_t x = 0; x < inputs_.width; ++x)
    columnRays_[x] = inputs_.camera.vFwd + inputs_.camera.vRight * grid_.rx(x);
  if (!blocks_) blocks_ = std::make_unique<SolidBlockDistances>(inputs_.source);
  for (const std::vector<int32_t>& walk : walks_) runs_.emplace_back(inputs_, walk);
  const size_t tableBytes = buildTileMasks(run);
  buildSpans(run);
  size_t kept = masks_.capacity() + spans_.capacity() * sizeof(uint16_t) + tileEmpty_.capacity() +
                blocks_->bytes() + prepared_.capacity() * sizeof(Prepared) +
                columnRays_.capacity() * sizeof(Vec3);
  for (const std::vector<int32_t>& walk : walks_) kept += walk.capacity() * sizeof(int32_t);
  for (const std::vector<uint8_t>& ends : hitEndsWalk_) kept += ends.capacity();
  for (const std::vector<double>& distances : distanceAhead_) kept += distances.capacity() * sizeof(double);
  for (const SliceRuns& runs : runs_) kept += runs.bytes();
  // The summed-area table lives only while the masks are made, before the spans exist.
  const size_t spanBytes = spans_.capacity() * sizeof(uint16_t) + tileEmpty_.capacity();
  peakScratchBytes_ = std::max(kept, kept - spanBytes + tableBytes);
}

// Whether no pixel's ray F + R rx + Up ry can be too short to normalise: |F| clearly exceeds the most the
// other two terms can take away.
bool FastCaster::everyRayHasLength() const {
  const CameraBasis& cam = inputs_.camera;
  const double rxMax = std::fabs(static_cast<double>(grid_.tanHalf));
  const double ryMax = std::fabs(static_cast<double>(grid_.tanHalf) * grid_.rowAspect);
  const auto length = [](Vec3 v) {
    return std::sqrt(double(v.x) * v.x + double(v.y) * v.y + double(v.z) * v.z);
  };
  const double slack = length(cam.vFwd) - length(cam.vRight) * rxMax - length(cam.vUp) * ryMax;
  return std::isfinite(slack) && slack > kClearlyInFront * length(cam.vFwd) + kInvertibleView;
}

void FastCaster::prepare() {
  const int32_t n = inputs_.instanceCount;
  prepared_.resize(static_cast<size_t>(n));
  std::vector<int32_t> hittable;
  for (int32_t k = 0; k < n; ++k) {
    const CloneInstance& inst = inputs_.instances[k];
    Prepared& p = prepared_[k];
    p.normal = cross(inst.halfU, inst.halfV);
    p.offset = dot(inst.center - inputs_.camera.camPos, p.normal);
    // A quad whose half-axes fail the hit test's checks, or whose plane offset is not finite, never hits.
    p.hittable = quadAxes(inst, p.axes) && std::isfinite(p.offset) && std::isfinite(p.normal.x) &&
                 std::isfinite(p.normal.y) && std::isfinite(p.normal.z);
    if (p.hittable) hittable.push_back(k);
  }
  groupInstances(hittable);
  if (translucent_) {
    walks_.emplace_back();
    for (int32_t k = n - 1; k >= 0; --k)
      if (prepared_[k].hittable) walks_[0].push_back(k);
    return;
  }
  // A plane's signed distance from the camera, the order of t along a ray that meets its group's planes
  // from the front.
  const auto distance = [&](int32_t k) {
    return static_cast<double>(prepared_[k].offset) / lengthD(toDouble(prepared_[k].normal));
  };
  walks_.resize(2 * groups_.size());
  for (int32_t k : hittable) walks_[2 * static_cast<size_t>(prepared_[k].group)].push_back(k);
  for (size_t g = 0; g < groups_.size(); ++g) {
    std::vector<int32_t>& ascending = walks_[2 * g];
    if (groups_[g].uniform) {
      // One normal: offsets order the planes, without the rounding of a division.
      std::sort(ascending.begin(), ascending.end(), [&](int32_t a, int32_t b) {
        return prepared_[a].offset < prepared_[b].offset ||
               (prepared_[a].offset == prepared_[b].offset && a < b);
      });
    } else {
      std::vector<std::pair<double, int32_t>> keyed;
      for (int32_t k : ascending) keyed.emplace_back(distance(k), k);
      std::sort(keyed.begin(), keyed.end());
      for (size_t i = 0; i < keyed.size(); ++i) ascending[i] = keyed[i].second;
    }
    std::vector<int32_t>& descending = walks_[2 * g + 1];
    descending = ascending;
    std::stable_sort(descending.begin(), descending.end(),
                     [&](int32_t a, int32_t b) { return distance(a) > distance(b); });
  }
  // Along a walk the offset's magnitude grows where t > 0 (the offset's sign is then the walk's). Where the
  // next offset exceeds one by more than a factor 1 + 2^-20, the next t, offset / (N . d) rounded, exceeds
  // the rounded t of this one whenever that is a normal float: the roundings move each by less than 2^-24
  // of itself (an overflow gives infinity, larger still). That holds for one shared N . d: walks of
  // non-uniform groups end on their distances instead.
  for (size_t w = 0; w < walks_.size(); ++w) {
    const std::vector<int32_t>& walk = walks_[w];
    const float sign = w % 2 == 0 ? 1.0f : -1.0f;
    const auto ahead = [&](size_t i) { return sign * prepared_[walk[i]].offset; };
    size_t first = 0;
    while (first < walk.size() && !(ahead(first) > 0.0f)) ++first;
    firstAhead_.push_back(first);
    std::vector<uint8_t>& ends = hitEndsWalk_.emplace_back(walk.size(), 0);
    std::vector<double>& distances = distanceAhead_.emplace_back();
    if (!groups_[w / 2].uniform) {
      for (int32_t k : walk) distances.push_back(sign * distance(k));
      continue;
    }
    for (size_t i = first; i < walk.size(); ++i)
      ends[i] = i + 1 == walk.size() || double(ahead(i + 1)) > double(ahead(i)) * (1.0 + 0x1p-20);
  }
}

// Classes of bit-identical normals, and groups of nearly parallel ones, over the hittable instances.
void FastCaster::groupInstances(const std::vector<int32_t>& hittable) {
  const auto bitsOf = [&](int32_t k) {
    std::array<uint32_t, 3> bits;
    std::memcpy(bits.data(), &prepared_[k].normal, sizeof(bits));
    return bits;
  };
  std::vector<int32_t> byNormal = hittable;
  std::sort(byNormal.begin(), byNormal.end(), [&](int32_t a, int32_t b) { return bitsOf(a) < bitsOf(b); });
  int32_t classes = 0;
  for (size_t i = 0; i < byNormal.size(); ++i) {
    const int32_t k = byNormal[i];
    if (i > 0 && bitsOf(byNormal[i - 1]) == bitsOf(k)) {
      prepared_[k].normalClass = prepared_[byNormal[i - 1]].normalClass;
      prepared_[k].group = prepared_[byNormal[i - 1]].group;
      continue;
    }
    prepared_[k].normalClass = classes++;
    const Vec3d normal = toDouble(prepared_[k].normal);
    const Vec3d unit = normal * (1.0 / lengthD(normal));
    size_t g = 0;
    while (g < groups_.size() && !(lengthD(unit - groups_[g].axis) <= kNearlyParallel)) ++g;
    if (g == groups_.size()) groups_.push_back({prepared_[k].normal, true, unit, 0.0});
    Group& group = groups_[g];
    group.uniform = group.uniform && sameBits(group.normal, prepared_[k].normal);
    // N . d in float is within 3 units of 2^-24 of |N| |d| of the exact N . d (three rounded steps),
    // and the exact one within |N| |d| |unit - axis| of |N| (axis . d); |d| of a normalised float ray
    // exceeds 1 by far less than the 1 % added.
    group.spread = std::max(group.spread, (lengthD(unit - group.axis) + 1e-6) * 1.01);
    prepared_[k].group = static_cast<int32_t>(g);
  }
}

// For every tile and instance, whether any of the tile's rays may meet the quad at a nearly solid sample.
// The tile's pixel centres lie inside the rectangle of view offsets spanned by its edges; a plane maps
// that rectangle projectively, so while no ray of it runs along the plane, the hit points lie inside the
// quadrilateral of the four edge rays' hit points. Its (a, b) range, widened for rounding, gives the source
// pixels a sample can read.
size_t FastCaster::buildTileMasks(const ParallelRunner& run) {
  const CameraBasis& cam = inputs_.camera;
  if (!(grid_.tanHalf > 0.0f) || !std::isfinite(grid_.tanHalf)) return 0;
  tilesX_ = (inputs_.width + kTile - 1) / kTile;
  tilesY_ = (inputs_.height + kTile - 1) / kTile;
  masks_.assign(static_cast<size_t>(tilesX_) * tilesY_ * inputs_.instanceCount, 0);
  const SolidPixelTable solid(*blocks_);

  // View offsets of the tile edges, halfway between pixel centres (or half a pixel outside the frame), and
  // the rays through the tile corners.
  std::vector<double> rx(tilesX_ + 1), ry(tilesY_ + 1);
  for (int32_t i = 0; i <= tilesX_; ++i)
    rx[i] = (static_cast<double>(std::min(i * kTile, inputs_.width)) * grid_.stepX - 1.0) * grid_.tanHalf;
  for (int32_t j = 0; j <= tilesY_; ++j)
    ry[j] = (static_cast<double>(std::min(j * kTile, inputs_.height)) * grid_.stepY - 1.0) * grid_.tanHalf *
            grid_.rowAspect;
  const Vec3d fwd = toDouble(cam.vFwd), right = toDouble(cam.vRight), up = toDouble(cam.vUp);
  std::vector<Vec3d> cornerRays;
  cornerRays.reserve(static_cast<size_t>(tilesX_ + 1) * (tilesY_ + 1));
  for (int32_t j = 0; j <= tilesY_; ++j)
    for (int32_t i = 0; i <= tilesX_; ++i) cornerRays.push_back(fwd + right * rx[i] + up * ry[j]);
  // Every hittable instance is in one run of the first walk of its normal: a task for every few of them.
  struct Part {
    size_t walk, run, first, end;
  };
  std::vector<Part> parts;
  for (size_t w = 0; w < walks_.size(); w += translucent_ ? 1 : 2)
    for (size_t r = 0; r < runs_[w].runCount(); ++r)
      for (size_t i = runs_[w].runFirst(r); i < runs_[w].runEnd(r); i += kMaskedTogether)
        parts.push_back({w, r, i, std::min(i + kMaskedTogether, runs_[w].runEnd(r))});
  run(static_cast<int32_t>(parts.size()), [&](int32_t i) {
    const Part& part = parts[static_cast<size_t>(i)];
    maskRunPart(part.walk, part.run, part.first, part.end, cornerRays, solid);
  });
  return solid.bytes();
}

// The tiles a quad can be seen in. The hit test's rounding may report a hit whose exact quad coordinates
// lie up to the slack of the masks' error model outside [-1, 1]: the quad widened by that slack, projected,
// holds every pixel that can see it, when all four of its corners lie clearly in front of the camera (the
// quad then projects inside their convex hull), and a tile of margin covers the rounding of the projection.
// Every tile when the slack is not finite or moves the outline by more than a tile, or when the quad is
// not clearly in front. A point X is seen along F + R rx + Up ry with (s, s rx, s ry) = [F R Up]^-1 (X - P),
// s > 0.
FastCaster::TileRange FastCaster::tilesCovering(const CloneInstance& inst) const {
  const TileRange all{0, tilesX_ - 1, 0, tilesY_ - 1};
  const CameraBasis& cam = inputs_.camera;
  const Vec3d f = toDouble(cam.vFwd), r = toDouble(cam.vRight), up = toDouble(cam.vUp);
  // Rows of the inverse of the matrix with columns f, r, up: the cross products over the determinant.
  const Vec3d rowF = crossD(r, up), rowR = crossD(up, f), rowUp = crossD(f, r);
  const double det = dotD(f, rowF);
  const double scale = lengthD(f) * lengthD(r) * lengthD(up);
  if (!std::isfinite(det) || !(std::fabs(det) > kInvertibleView * scale)) return all;
  const double slack = quadHitSlack(inst, cam.camPos);
  if (!(slack <= kMostQuadSlack)) return all;  // also for NaN
  const double rxScale = grid_.tanHalf, ryScale = static_cast<double>(grid_.tanHalf) * grid_.rowAspect;
  // The pixel positions of the quad's corners at (a, b) = (+-reach, +-reach): false when one is not clearly
  // in front of the camera.
  struct Box {
    double xMin = 1e300, xMax = -1e300, yMin = 1e300, yMax = -1e300;
  };
  const auto project = [&](double reach, Box& box) {
    for (int corner = 0; corner < 4; ++corner) {
      const double su = (corner & 1) ? reach : -reach, sv = (corner & 2) ? reach : -reach;
      const Vec3d rel = {double(inst.center.x) + su * inst.halfU.x + sv * inst.halfV.x - cam.camPos.x,
                         double(inst.center.y) + su * inst.halfU.y + sv * inst.halfV.y - cam.camPos.y,
                         double(inst.center.z) + su * inst.halfU.z + sv * inst.halfV.z - cam.camPos.z};
      const double c0 = dotD(rowF, rel) / det, c1 = dotD(rowR, rel) / det, c2 = dotD(rowUp, rel) / det;
      const double extent = std::sqrt(c0 * c0 + c1 * c1 + c2 * c2);
      if (!std::isfinite(extent) || !(c0 > kClearlyInFront * extent)) return false;
      const double px = (c1 / c0 / rxScale + 1.0) * inputs_.width * 0.5 - 0.5;
      const double py = (c2 / c0 / ryScale + 1.0) * inputs_.height * 0.5 - 0.5;
      box.xMin = std::min(box.xMin, px), box.xMax = std::max(box.xMax, px);
      box.yMin = std::min(box.yMin, py), box.yMax = std::max(box.yMax, py);
    }
    return true;
  };
  Box exact, widened;
  if (!project(1.0, exact) || !project(1.0 + slack, widened)) return all;
  const double moved = std::max(std::max(exact.xMin - widened.xMin, widened.xMax - exact.xMax),
                                std::max(exact.yMin - widened.yMin, widened.yMax - exact.yMax));
  if (!(moved <= kTile)) return all;
  auto tileOf = [](double pixel, int32_t last) {
    return static_cast<int32_t>(std::clamp(std::floor(pixel / kTile), -1.0, static_cast<double>(last) + 1.0));
  };
  return {std::max(tileOf(widened.xMin, tilesX_ - 1) - 1, 0),
          std::min(tileOf(widened.xMax, tilesX_ - 1) + 1, tilesX_ - 1),
          std::max(tileOf(widened.yMin, tilesY_ - 1) - 1, 0),
          std::min(tileOf(widened.yMax, tilesY_ - 1) + 1, tilesY_ - 1)};
}

namespace {

// The (a, b) rectangle of some corner rays' hits on a run's slices, and what bounds their rounding: the
// largest |a| + |b| and the most grazing ray.
struct HitBox {
  double aMin = 1e300, aMax = -1e300, bMin = 1e300, bMax = -1e300, abMax = 0, grazing = 1;
  // The hit of corner ray q on the slice at a walk position.
  void add(const SliceRuns& runs, const SliceRuns::Hits& q, size_t position) {
    const auto [a, b] = runs.hitAt(q, position);
    aMin = std::min(aMin, a), aMax = std::max(aMax, a);
    bMin = std::min(bMin, b), bMax = std::max(bMax, b);
    abMax = std::max(abMax, std::fabs(a) + std::fabs(b));
    grazing = std::max(grazing, q.grazing);
  }
};

}  // namespace

// Four corner rays' hits: a tile's or a block's, top-left, top-right, bottom-left, bottom-right.
struct FastCaster::CornerHits {
  const SliceRuns::Hits* corner[4];
  // Whether all four rays meet the planes on one side (that side), so that every ray between them does and
  // their hits bound its hit; 0 when some ray may run along the planes.
  int side() const {
    const int s = corner[0]->side;
    return s != 0 && corner[1]->side == s && corner[2]->side == s && corner[3]->side == s ? s : 0;
  }
};

// Whether a ray between `box`'s corner rays may meet slice `shape` of run `run` at a solid sample: the box
// widened by the run's rounding slack, looked up in the source. N . d keeps its sign between the corner
// rays, so its smallest magnitude is at a corner, as is the longest ray: the box's bounds hold for all.
static bool mayShow(const SliceRuns& runs, size_t run, const SolidPixelTable& solid,
                    const CloneInstance& shape, const HitBox& box) {
  const double slack = runs.slack(run, box.abMax, box.grazing);
  return solid.mayShowSolid(shape, box.aMin - slack, box.aMax + slack, box.bMin - slack, box.bMax + slack);
}

FastCaster::RunPart FastCaster::runPart(size_t walk, size_t run, size_t first, size_t end,
                                        const std::vector<Vec3d>& cornerRays) const {
  RunPart part;
  part.walk = walk, part.run = run, part.first = first, part.end = end;
  const SliceRuns& runs = runs_[walk];
  const std::vector<int32_t>& order = walks_[walk];

  // The tiles each slice may be seen in, and all of them.
  part.all = {tilesX_, -1, tilesY_, -1};
  for (size_t i = first; i < end; ++i) {
    part.ranges.push_back(tilesCovering(inputs_.instances[order[i]]));
    const TileRange& r = part.ranges.back();
    part.all = {std::min(part.all.tx0, r.tx0), std::max(part.all.tx1, r.tx1), std::min(part.all.ty0, r.ty0),
                std::max(part.all.ty1, r.ty1)};
  }

  // The corner rays' hits, for the corners of the tiles in range, row by row.
  part.rowCorners = part.all.tx1 - part.all.tx0 + 2;
  part.corners.resize(static_cast<size_t>(std::max(part.rowCorners, 0)) *
                      std::max(part.all.ty1 - part.all.ty0 + 2, 0));
  for (int32_t j = part.all.ty0; j <= part.all.ty1 + 1; ++j)
    for (int32_t i = part.all.tx0; i <= part.all.tx1 + 1; ++i)
      part.corners[static_cast<size_t>(j - part.all.ty0) * part.rowCorners + (i - part.all.tx0)] =
          runs.hitsAlong(run, cornerRays[static_cast<size_t>(j) * (tilesX_ + 1) + i]);

  // The side of each slice's plane the camera is on (rays meet the plane ahead when they point towards
  // it), 0 when the camera is (nearly) in the plane, where nothing bounds the hits.
  const Vec3d origin = toDouble(inputs_.camera.camPos);
  part.lowest = part.highest = first;
  for (size_t i = first; i < end; ++i) {
    const int32_t k = order[i];
    const Vec3d rel = toDouble(inputs_.instances[k].center) - origin;
    const Vec3d normal = toDouble(prepared_[k].normal);
    const double offset = dotD(rel, normal);
    const bool clear = std::fabs(offset) > kClearOfThePlane * lengthD(normal) * (lengthD(rel) + 1.0);
    part.aheadSides.push_back(clear ? (offset > 0 ? 1 : -1) : 0);
    if (runs.s(i) < runs.s(part.lowest)) part.lowest = i;
    if (runs.s(i) > runs.s(part.highest)) part.highest = i;
  }
  part.sameSides = std::all_of(part.aheadSides.begin(), part.aheadSides.end(),
                               [&](int side) { return side != 0 && side == part.aheadSides[0]; });
  return part;
}

// Whether any of the part's slices may show a solid sample to a ray between `corners`, in one test: the
// box of the corner rays' hits on every slice, which in a rigid run (a, b affine in s) are those on the
// slices of the lowest and highest s; -1 when no bound holds (a ray may run along the planes or the camera
// be nearly in one).
int FastCaster::partShows(const RunPart& part, const CornerHits& corners,
                          const SolidPixelTable& solid) const {
  const int side = corners.side();
  if (side == 0 || !part.sameSides || side != part.aheadSides[0]) return -1;
  const SliceRuns& runs = runs_[part.walk];
  const CloneInstance& shape = inputs_.instances[walks_[part.walk][part.first]];
  HitBox box;
  for (const SliceRuns::Hits* q : corners.corner) {
    if (runs.rigid(part.run)) {
      box.add(runs, *q, part.lowest), box.add(runs, *q, part.highest);
    } else {
      for (size_t i = part.first; i < part.end; ++i) box.add(runs, *q, i);
    }
  }
  return mayShow(runs, part.run, solid, shape, box);
}

// One test for all the part's slices in a tile, when their samples move little from one slice to the next:
// whether any of them may show a solid sample; -1 when the slices need tests of their own.
int FastCaster::sharedTest(const RunPart& part, const CornerHits& tile, const SolidPixelTable& solid) const {
  const int side = tile.side();
  if (side == 0 || !part.sameSides || side != part.aheadSides[0]) return -1;
  double spread = 0;
  for (const SliceRuns::Hits* q : tile.corner)
    spread = std::max(spread, runs_[part.walk].pixelsPerSlice(part.run, *q, runs_[part.walk].s(part.lowest),
                                                              runs_[part.walk].s(part.highest)));
  if (!(spread * static_cast<double>(part.end - part.first - 1) <= kSharedTestPixels)) return -1;
  return partShows(part, tile, solid);
}

// The mask of the slice at walk position i in one tile of a block: not hit when the whole tile meets its
// plane behind the camera, the shared test's answer when there is one, else its own test, made only when
// the block's test (made once per block and slice, into blockShows) lets something through.
uint8_t FastCaster::tileMask(const RunPart& part, size_t i, const CornerHits& tile, const CornerHits& block,
                             int shared, int8_t& blockShows, const SolidPixelTable& solid) const {
  const int side = tile.side();
  const int ahead = part.aheadSides[i - part.first];
  if (side == 0 || ahead == 0) return 1;  // a ray of the tile may run along the plane: no bound
  if (side != ahead) return 0;            // the whole tile meets the plane behind the camera
  if (shared >= 0) return static_cast<uint8_t>(shared);
  const SliceRuns& runs = runs_[part.walk];
  const CloneInstance& shape = inputs_.instances[walks_[part.walk][part.first]];
  // The tile's rays lie among the block's, which meet the planes on the same side.
  if (blockShows < 0) {
    HitBox box;
    for (const SliceRuns::Hits* q : block.corner) box.add(runs, *q, i);
    blockShows = static_cast<int8_t>(block.side() == 0 || mayShow(runs, part.run, solid, shape, box));
  }
  if (!blockShows) return 0;
  HitBox box;
  for (const SliceRuns::Hits* q : tile.corner) box.add(runs, *q, i);
  return mayShow(runs, part.run, solid, shape, box);
}

// The masks of the slices at walk positions [first, end) of one run. The run's slices are parallel, so the
// corner rays meet them all on the same side, at (a, b) affine in each slice's s. Blocks of kBlockTiles x
// kBlockTiles tiles: where none of the slices shows a solid sample to any ray of a block, its masks stay
// 0; else a slice that shows none to the block needs no test of its own in the block's tiles; block tests
// of single slices are made only where a tile needs one, once per block.
void FastCaster::maskRunPart(size_t walk, size_t run, size_t first, size_t end,
                             const std::vector<Vec3d>& cornerRays, const SolidPixelTable& solid) {
  const RunPart part = runPart(walk, run, first, end, cornerRays);
  const TileRange& all = part.all;
  const int32_t n = inputs_.instanceCount;
  const auto cornersOf = [&](int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    return CornerHits{{&part.cornerAt(x0, y0), &part.cornerAt(x1 + 1, y0), &part.cornerAt(x0, y1 + 1),
                       &part.cornerAt(x1 + 1, y1 + 1)}};
  };
  std::vector<int8_t> blockShows(end - first);  // -1: not tested yet
  for (int32_t by = all.ty0; by <= all.ty1; by += kBlockTiles)
    for (int32_t bx = all.tx0; bx <= all.tx1; bx += kBlockTiles) {
      const int32_t bxLast = std::min(bx + kBlockTiles - 1, all.tx1),
                    byLast = std::min(by + kBlockTiles - 1, all.ty1);
      const CornerHits block = cornersOf(bx, by, bxLast, byLast);
      if (partShows(part, block, solid) == 0) continue;
      std::fill(blockShows.begin(), blockShows.end(), -1);
      for (int32_t ty = by; ty <= byLast; ++ty)
        for (int32_t tx = bx; tx <= bxLast; ++tx) {
          const CornerHits tile = cornersOf(tx, ty, tx, ty);
          const int shared = sharedTest(part, tile, solid);
          for (size_t i = first; i < end; ++i) {
            const TileRange& range = part.ranges[i - first];
            if (tx < range.tx0 || tx > range.tx1 || ty < range.ty0 || ty > range.ty1) continue;
            masks_[(static_cast<size_t>(ty) * tilesX_ + tx) * n + walks_[walk][i]] =
                tileMask(part, i, tile, block, shared, blockShows[i - first], solid);
          }
        }
    }
}

void FastCaster::buildSpans(const ParallelRunner& run) {
  if (masks_.empty() || walks_.size() > kMaxSpannedWalks) return;
  // Spans hold walk positions in 16 bits: longer walks are walked whole in every tile.
  for (const std::vector<int32_t>& walk : walks_)
    if (walk.size() > kMostSpannedPositions) return;
  const size_t tiles = static_cast<size_t>(tilesX_) * tilesY_;
  spans_.assign(tiles * walks_.size() * 2, 0);
  tileEmpty_.assign(tiles, 1);
  // A task for every row of tiles.
  run(tilesY_, [&](int32_t ty) {
    for (size_t tile = static_cast<size_t>(ty) * tilesX_; tile < (static_cast<size_t>(ty) + 1) * tilesX_;
         ++tile) {
      const uint8_t* mask = masks_.data() + tile * inputs_.instanceCount;
      // Most tiles of most frames show nothing: their masks are read as words first, and need no walks.
      if (allZero(mask, static_cast<size_t>(inputs_.instanceCount))) continue;
      for (size_t w = 0; w < walks_.size(); ++w) {
        const std::vector<int32_t>& walk = walks_[w];
        size_t first = 0, end = walk.size();
        while (first < end && !mask[walk[first]]) ++first;
        while (end > first && !mask[walk[end - 1]]) --end;
        uint16_t* span = spans_.data() + (tile * walks_.size() + w) * 2;
        if (first < end) {
          span[0] = static_cast<uint16_t>(first);
          span[1] = static_cast<uint16_t>(end);
          tileEmpty_[tile] = 0;
        }
      }
    }
  });
}

FastCaster::Span FastCaster::spanOf(size_t tile, size_t walk) const {
  if (spans_.empty()) return {0, walks_[walk].size()};
  const uint16_t* span = spans_.data() + (tile * walks_.size() + walk) * 2;
  return {span[0], span[1]};
}

template <PixelDepth Depth>
Pixel4 FastCaster::castOpaque(const RayContext& ctx, const uint8_t* mask, size_t tile,
                              SliceRuns::LookCredit& credit) const {
  // The best hit so far as (t, index); nothing at or beyond kFarT counts.
  float bestT = kFarT;
  int32_t bestK = -1;
  Pixel4 result = {};
  for (size_t g = 0; g < groups_.size(); ++g) {
    const Group& group = groups_[g];
    if (group.uniform) {
      const float nd = dot(group.normal, ctx.dir);
      if (std::fabs(nd) < kParallelDot) continue;
      const size_t w = nd > 0.0f ? 2 * g : 2 * g + 1;
      const std::vector<int32_t>& walk = walks_[w];
      const Span span = mask ? spanOf(tile, w) : Span{0, walk.size()};
      SliceRuns::Skipper skipper(runs_[w], *blocks_, ctx.dir, credit);
      for (size_t i = std::max(span.first, firstAhead_[w]); i < span.end; ++i) {
        const int32_t k = walk[i];
        if (mask && !mask[k]) continue;
        const Prepared& p = prepared_[k];
        const float t = p.offset / nd;
        if (!(t > 0.0f)) continue;
        // Visited in t order: nothing after a larger t can win. Equal t may come in any index order.
        if (t > bestT) break;
        if (t == bestT && k > bestK) continue;
        if (shadeQuadHitPacked<Depth>(ctx, inputs_.instances[k], p.axes, t, result)) {
          bestT = t;
          bestK = k;
          if (hitEndsWalk_[w][i] && t >= std::numeric_limits<float>::min()) break;
        } else {
          i = skipper.lastSkipped(i, span.end);
        }
      }
      continue;
    }
    // Normals that differ by rounding: each slice has its own N . d, and the walk visits the planes in the
    // order of their distances D from the camera. For a ray meeting every plane of the group from the
    // same side (|axis . d| beyond the spread), N . d lies within |N| (|axis . d| + spread) of 0, so
    // t >= D / (|axis . d| + spread) before rounding, and after it, for normal floats, within 2^-24 of
    // that: once the bound of a position exceeds the best t, no later one can reach it. Other rays visit
    // every slice of the span.
    const double axisDot = dotD(group.axis, toDouble(ctx.dir));
    const size_t w = axisDot > 0.0 ? 2 * g : 2 * g + 1;
    const std::vector<int32_t>& walk = walks_[w];
    const std::vector<double>& distances = distanceAhead_[w];
    const Span span = mask ? spanOf(tile, w) : Span{0, walk.size()};
    const bool clear = std::fabs(axisDot) > group.spread;
    const double perDistance = clear ? (1.0 - 1e-6) / (std::fabs(axisDot) + group.spread) : 0.0;
    SliceRuns::Skipper skipper(runs_[w], *blocks_, ctx.dir, credit);
    for (size_t i = clear ? std::max(span.first, firstAhead_[w]) : span.first; i < span.end; ++i) {
      if (distances[i] * perDistance > bestT && bestT >= std::numeric_limits<float>::min()) break;
      const int32_t k = walk[i];
      if (mask && !mask[k]) continue;
      const Prepared& p = prepared_[k];
      const float nd = dot(p.normal, ctx.dir);
      if (std::fabs(nd) < kParallelDot) continue;
      const float t = p.offset / nd;
      if (!(t > 0.0f) || t > bestT || (t == bestT && k > bestK)) continue;
      if (shadeQuadHitPacked<Depth>(ctx, inputs_.instances[k], p.axes, t, result)) {
        bestT = t;
        bestK = k;
      } else {
        i = skipper.lastSkipped(i, span.end);
      }
    }
  }
  return result;
}

template <PixelDepth Depth>
Pixel4 FastCaster::castTranslucent(const RayContext& ctx, const uint8_t* mask, size_t tile,
                                   SliceRuns::LookCredit& credit) const {
  Pixel4 acc = {};
  const std::vector<int32_t>& walk = walks_[0];
  const Span span = mask ? spanOf(tile, 0) : Span{0, walk.size()};
  SliceRuns::Skipper skipper(runs_[0], *blocks_, ctx.dir, credit);
  // N . d for the normal of the last slice tested: neighbours mostly share their normal.
  int32_t normalClass = -1;
  float nd = 0.0f;
  for (size_t i = span.first; i < span.end; ++i) {
    const int32_t k = walk[i];
    if (mask && !mask[k]) continue;
    const Prepared& p = prepared_[k];
    if (p.normalClass != normalClass) {
      normalClass = p.normalClass;
      nd = dot(p.normal, ctx.dir);
    }
    if (std::fabs(nd) < kParallelDot) continue;
    const float t = p.offset / nd;
    if (!(t > 0.0f)) continue;
    Pixel4 s;
    if (!shadeQuadHitPacked<Depth>(ctx, inputs_.instances[k], p.axes, t, s)) {
      i = skipper.lastSkipped(i, span.end);
      continue;
    }
    if (accumulateFrontToBackPacked(acc, s, inputs_.instances[k].alpha)) break;
  }
  return acc;
}

void FastCaster::castRows(float* out, int32_t y0, int32_t y1) const {
  y0 = std::max(y0, 0);
  y1 = std::min(y1, inputs_.height);
  if (y0 >= y1 || inputs_.width < 1) return;
  castBand(out + static_cast<size_t>(y0) * inputs_.width * 4, y0, y1);
}

void FastCaster::castBand(float* rows, int32_t y0, int32_t y1) const {
  if (y0 >= y1 || inputs_.width < 1) return;
  if (!active_) {
    std::memset(rows, 0, static_cast<size_t>(y1 - y0) * inputs_.width * 4 * sizeof(float));
    return;
  }
  withTexels(inputs_.source,
             [&]<PixelDepth Depth>(const SourceTexels<Depth>&) { castBandAt<Depth>(rows, y0, y1); });
}

template <PixelDepth Depth>
void FastCaster::castBandAt(float* rows, int32_t y0, int32_t y1) const {
  const int32_t width = inputs_.width;
  const CameraBasis& cam = inputs_.camera;
  RayContext ctx = rayContextFor(inputs_);
  ctx.blockDistances = blocks_->data();
  for (int32_t y = y0; y < y1; ++y) {
    const Vec3 rowUp = cam.vUp * grid_.ry(y);
    float* row = rows + static_cast<size_t>(y - y0) * width * 4;
    for (int32_t tx = 0, x0 = 0; x0 < width; ++tx, x0 += kTile) {
      const int32_t x1 = std::min(x0 + kTile, width);
      const size_t tile = masks_.empty() ? 0 : static_cast<size_t>(y / kTile) * tilesX_ + tx;
      if (raysRegular_ && !tileEmpty_.empty() && tileEmpty_[tile]) {
        // The row's pixels in this and the following empty tiles, cleared at once.
        int32_t lastEmpty = tx;
        while (lastEmpty + 1 < tilesX_ && tileEmpty_[tile + static_cast<size_t>(lastEmpty + 1 - tx)])
          ++lastEmpty;
        const int32_t clearEnd = std::min((lastEmpty + 1) * kTile, width);
        std::memset(row + 4 * static_cast<size_t>(x0), 0,
                    static_cast<size_t>(clearEnd - x0) * 4 * sizeof(float));
        x0 += (lastEmpty - tx) * kTile;
        tx = lastEmpty;
        continue;
      }
      SliceRuns::LookCredit credit;
      for (int32_t x = x0; x < x1; ++x) {
        const Vec3 v = columnRays_[x] + rowUp;
        const float len = std::sqrt(dot(v, v));
        // A ray without length looks along (0, 0, 1), which the tile masks do not describe.
        const bool regular = len > kShortestRay;
        Pixel4 s = {};
        if (!regular || tileEmpty_.empty() || !tileEmpty_[tile]) {
          ctx.dir = regular ? v * (1.0f / len) : Vec3{0.0f, 0.0f, 1.0f};
          const uint8_t* mask =
              regular && !masks_.empty() ? masks_.data() + tile * inputs_.instanceCount : nullptr;
          s = translucent_ ? castTranslucent<Depth>(ctx, mask, tile, credit)
                           : castOpaque<Depth>(ctx, mask, tile, credit);
        }
        storePixel(row + 4 * static_cast<size_t>(x), canonicalNaNs(s));
      }
    }
  }
}

void castFrameFast(const CastInputs& inputs, float* out) {
  FastCaster(inputs).castAll(out);
}

}  // namespace stratova
