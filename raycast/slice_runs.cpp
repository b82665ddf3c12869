#include "raycast/slice_runs.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "raycast/solid_pixel_table.h"

namespace stratova {

namespace {

// Whether two slices are the same quad but for their centres: axes and source rectangle bit for bit.
bool sameShape(const CloneInstance& a, const CloneInstance& b) {
  return std::memcmp(&a.halfU, &b.halfU, 2 * sizeof(Vec3)) == 0 &&
         std::memcmp(&a.uv_u0, &b.uv_u0, 4 * sizeof(float)) == 0;
}

// Slack for rounding the source position from (a, b), in source pixels per pixel of source size: the
// hit test computes it in float from values of magnitude about one.
constexpr double kSourceRounding = 1e-4;

// Rays whose samples move further than this, in source pixels, from one slice of a run to the next are
// not looked along.
constexpr double kMaxPixelsPerSlice = 8.0;

}  // namespace

SliceRuns::SliceRuns(const CastInputs& inputs, const std::vector<int32_t>& walk)
    : instances_(inputs.instances),
      origin_(toDouble(inputs.camera.camPos)),
      srcW_(inputs.srcW),
      srcH_(inputs.srcH) {
  runOf_.resize(walk.size());
  s_.resize(walk.size());
  sMin_.resize(walk.size());
  sMax_.resize(walk.size());
  for (size_t first = 0; first < walk.size();) {
    size_t end = first + 1;
    while (end < walk.size() && sameShape(instances_[walk[first]], instances_[walk[end]])) ++end;
    std::fill(runOf_.begin() + first, runOf_.begin() + end, static_cast<uint32_t>(runs_.size()));
    runs_.push_back(runFrom(first, end, walk));
    double lo = s_[end - 1], hi = s_[end - 1];
    for (size_t i = end; i-- > first;) {
      lo = std::min(lo, s_[i]), hi = std::max(hi, s_[i]);
      sMin_[i] = lo, sMax_[i] = hi;
    }
    first = end;
  }
}

// The run of walk positions [first, end): its line of centres, each centre's position s along it (into
// s_), the map from a hit's offset to its quad coordinates and from those to source pixels.
SliceRuns::Run SliceRuns::runFrom(size_t first, size_t end, const std::vector<int32_t>& walk) {
  Run run;
  run.first = first;
  run.end = end;
  const CloneInstance& inst = instances_[walk[first]];
  const Vec3d center = toDouble(inst.center);                               // c0
  const Vec3d shift = toDouble(instances_[walk[end - 1]].center) - center;  // E
  const Vec3d u = toDouble(inst.halfU), v = toDouble(inst.halfV);
  run.normal = toDouble(cross(inst.halfU, inst.halfV));  // the hit test's own plane normal
  run.normalLen = lengthD(run.normal);
  const double uu = dotD(u, u), vv = dotD(v, v), uv = dotD(u, v);
  // uu vv - uv^2 as |u x v|^2, which keeps its sign and size where the difference cancels (nearly
  // parallel axes): the products of floats in a cross product are exact in double.
  const Vec3d uxv = crossD(u, v);
  const double det = dotD(uxv, uxv);
  run.toA = (u * vv - v * uv) * (1.0 / det);
  run.toB = (v * uu - u * uv) * (1.0 / det);
  run.shiftN = dotD(shift, run.normal);
  run.shiftA = dotD(shift, run.toA);
  run.shiftB = dotD(shift, run.toB);
  const Vec3d fromCamera = center - origin_;
  run.relN = dotD(fromCamera, run.normal);
  run.relA = dotD(fromCamera, run.toA);
  run.relB = dotD(fromCamera, run.toB);
  run.axisLen = std::sqrt(uu) + std::sqrt(vv);
  run.conditioning = run.axisLen * run.axisLen * run.axisLen / det;
  // x = W (u0 + (u1 - u0) (a + 1) / 2) - 0.5, the column of a sample's top-left tap before the floor.
  run.xPerA = srcW_ * (double(inst.uv_u1) - inst.uv_u0) * 0.5;
  run.x0 = srcW_ * double(inst.uv_u0) + run.xPerA - 0.5;
  run.yPerB = srcH_ * (double(inst.uv_v1) - inst.uv_v0) * 0.5;
  run.y0 = srcH_ * double(inst.uv_v0) + run.yPerB - 0.5;

  const double shiftSquared = dotD(shift, shift);
  double deviation = 0, farthest = 0;
  for (size_t i = first; i < end; ++i) {
    const Vec3d c = toDouble(instances_[walk[i]].center);
    const Vec3d rel = c - center;
    s_[i] = shiftSquared > 0 ? dotD(rel, shift) / shiftSquared : 0.0;
    deviation = std::max(deviation, lengthD(rel - shift * s_[i]));
    if (i > first) run.sStep = std::max(run.sStep, std::fabs(s_[i] - s_[i - 1]));
    farthest = std::max(farthest, sumOfMagnitudes(c));
  }
  run.reach = sumOfMagnitudes(origin_) + farthest;
  run.deviation = deviation * std::max(lengthD(run.toA), lengthD(run.toB));
  return run;
}

SliceRuns::Hits SliceRuns::hitsAlong(size_t r, Vec3d ray) const {
  Hits hits;
  const Run& run = runs_[r];
  const double nd = dotD(run.normal, ray);
  const double rayLen = lengthD(ray);
  if (!(std::fabs(nd) > 1e-6 * run.normalLen * rayLen)) return hits;  // also for NaN
  hits.side = nd > 0 ? 1 : -1;
  // The ray meets the plane of the slice centred at c0 + s E at t(s) = (rel + s E) . N / (N . ray), where
  // the hit relative to the centre is h(s) = ray t(s) - rel - s E, affine in s; a = toA . h, b = toB . h.
  const double perN = 1.0 / nd;
  hits.grazing = run.normalLen * rayLen * std::fabs(perN);
  const double rayA = dotD(run.toA, ray), rayB = dotD(run.toB, ray);
  hits.a0 = rayA * (run.relN * perN) - run.relA;
  hits.b0 = rayB * (run.relN * perN) - run.relB;
  hits.aS = rayA * (run.shiftN * perN) - run.shiftA;
  hits.bS = rayB * (run.shiftN * perN) - run.shiftB;
  return hits;
}

double SliceRuns::slack(size_t r, double abMax, double grazing) const {
  const Run& run = runs_[r];
  return hitRoundingSlack(run.reach, abMax, run.axisLen, run.conditioning, grazing) +
         run.deviation * (1.0 + grazing);
}

SliceRuns::Track SliceRuns::trackFor(size_t from, Vec3 dir) const {
  Track track;
  const size_t r = runOf_[from];
  const Run& run = runs_[r];
  const Hits hits = hitsAlong(r, toDouble(dir));
  if (hits.side == 0) return track;
  track.xS = run.xPerA * hits.aS, track.yS = run.yPerB * hits.bS;
  // How far, at most, the sample moves across the source from one slice to the next. Samples that move
  // far rarely leave room to skip any.
  const double pixelsPerSlice = std::max(std::fabs(track.xS), std::fabs(track.yS)) * run.sStep;
  if (!(pixelsPerSlice <= kMaxPixelsPerSlice)) return track;
  // A hair under 1 / pixelsPerSlice, so that rounding never adds a stride.
  track.stridesPerPixel = (1.0 - 1e-9) / pixelsPerSlice;
  const double aLo = hits.a0 + sMin_[from] * hits.aS, aHi = hits.a0 + sMax_[from] * hits.aS;
  const double bLo = hits.b0 + sMin_[from] * hits.bS, bHi = hits.b0 + sMax_[from] * hits.bS;
  const double abMax = std::max(std::fabs(aLo) + std::fabs(bLo), std::fabs(aHi) + std::fabs(bHi));
  track.x0 = run.x0 + run.xPerA * hits.a0;
  track.y0 = run.y0 + run.yPerB * hits.b0;
  track.margin = std::max(std::fabs(run.xPerA), std::fabs(run.yPerB)) * slack(r, abMax, hits.grazing) +
                 kSourceRounding * std::max(srcW_, srcH_);
  track.usable = std::isfinite(track.x0 + track.y0 + track.margin);
  return track;
}

// The hit test's top-left tap for a position x lies in [floor(x - margin), floor(x + margin)] (clamped to
// the image), within margin + 1 of floor(x). A block at distance D from floor(x) therefore proves every
// sample whose position is closer than D - margin - 1 to x unsolid. Each stride depends on the last, so
// the loop is kept short: distances are compared as integers, and strides truncated without branches.
size_t SliceRuns::firstUnblocked(const Track& track, size_t p, size_t end, const SolidBlockDistances& blocks,
                                 int32_t& reads) const {
  const double lastX = srcW_ - 1, lastY = srcH_ - 1;
  // D > margin + 1 for an integer D exactly when D > floor(margin + 1).
  const double reach = track.margin + 1.0;
  const int32_t nearest = reach < 255.0 ? static_cast<int32_t>(std::floor(reach)) : 255;
  while (p < end) {
    const double s = s_[p];
    // Clamped first, where truncation is the floor.
    const auto x = static_cast<int32_t>(std::min(std::max(track.x0 + s * track.xS, 0.0), lastX));
    const auto y = static_cast<int32_t>(std::min(std::max(track.y0 + s * track.yS, 0.0), lastY));
    const int32_t distance = blocks.at(x, y);
    ++reads;
    if (distance <= nearest) break;
    // Slice p + j's sample lies at most j pixelsPerSlice from this one: those closer than the room
    // D - margin - 1 are skipped, the first ceil(room stridesPerPixel) = c. The truncation of
    // room stridesPerPixel + 1 - 2^-20 is at most c while the products round by less than 2^-20.
    const double room = static_cast<double>(distance) - reach;
    const auto strides = static_cast<size_t>(
        std::min(room * track.stridesPerPixel + (1.0 - 0x1p-20), static_cast<double>(end - p)));
    if (strides == 0) break;
    p += strides;
  }
  return p;
}

size_t SliceRuns::Skipper::look(size_t next, size_t end) {
  const size_t stop = std::min(runs_.runs_[lookedAt_].end, end);
  if (stop - next < kMinSkipped) return next;
  const Track track = runs_.trackFor(next, dir_);
  int32_t reads = 0;
  const size_t first = track.usable ? runs_.firstUnblocked(track, next, stop, blocks_, reads) : next;
  const int32_t earned =
      kDeclinesPerSlice * (static_cast<int32_t>(first - next) - kLookCost - kReadCost * reads);
  credit_.balance = std::min(credit_.balance + earned, kMostCredit);
  return first;
}

size_t SliceRuns::bytes() const {
  return runs_.capacity() * sizeof(Run) + runOf_.capacity() * sizeof(uint32_t) +
         (s_.capacity() + sMin_.capacity() + sMax_.capacity()) * sizeof(double);
}

}  // namespace stratova
