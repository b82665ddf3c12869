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

Vec3d unitNormalOf(const CloneInstance& inst) {
  const Vec3d n = toDouble(cross(inst.halfU, inst.halfV));
  return n * (1.0 / lengthD(n));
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
  toA_.resize(walk.size());
  toB_.resize(walk.size());
  for (size_t first = 0; first < walk.size();) {
    const CloneInstance& head = instances_[walk[first]];
    const Vec3d normal = unitNormalOf(head);
    size_t end = first + 1;
    while (end < walk.size()) {
      const CloneInstance& next = instances_[walk[end]];
      if (!sameShape(head, next) && (std::memcmp(&head.uv_u0, &next.uv_u0, 4 * sizeof(float)) != 0 ||
                                     !(lengthD(unitNormalOf(next) - normal) <= kParallelRun)))
        break;
      ++end;
    }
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
  const Vec3d center = toDouble(inst.center);  // c0
  run.shift = toDouble(instances_[walk[end - 1]].center) - center;
  run.rel = center - origin_;
  run.normal = toDouble(cross(inst.halfU, inst.halfV));  // the hit test's own plane normal
  run.normalLen = lengthD(run.normal);
  const Vec3d unitNormal = run.normal * (1.0 / run.normalLen);
  // Each slice's map from h to (a, b): uu vv - uv^2 as |u x v|^2, which keeps its sign and size where the
  // difference cancels (nearly parallel axes): the products of floats in a cross product are exact in
  // double.
  for (size_t i = first; i < end; ++i) {
    const CloneInstance& slice = instances_[walk[i]];
    run.rigid = run.rigid && sameShape(inst, slice);
    const Vec3d u = toDouble(slice.halfU), v = toDouble(slice.halfV);
    const double uu = dotD(u, u), vv = dotD(v, v), uv = dotD(u, v);
    const Vec3d uxv = crossD(u, v);
    const double det = dotD(uxv, uxv);
    toA_[i] = (u * vv - v * uv) * (1.0 / det);
    toB_[i] = (v * uu - u * uv) * (1.0 / det);
    const double axisLen = std::sqrt(uu) + std::sqrt(vv);
    run.axisLen = std::max(run.axisLen, axisLen);
    run.conditioning = std::max(run.conditioning, axisLen * axisLen * axisLen / det);
    run.normA = std::max(run.normA, lengthD(toA_[i]));
    run.normB = std::max(run.normB, lengthD(toB_[i]));
    run.mapNorm = std::max(run.normA, run.normB);
    run.normalDeviation = std::max(run.normalDeviation, lengthD(unitNormalOf(slice) - unitNormal));
  }
  run.toA = toA_[first];
  run.toB = toB_[first];
  run.shiftN = dotD(run.shift, run.normal);
  run.shiftA = dotD(run.shift, run.toA);
  run.shiftB = dotD(run.shift, run.toB);
  run.relN = dotD(run.rel, run.normal);
  run.relA = dotD(run.rel, run.toA);
  run.relB = dotD(run.rel, run.toB);
  // x = W (u0 + (u1 - u0) (a + 1) / 2) - 0.5, the column of a sample's top-left tap before the floor.
  run.xPerA = srcW_ * (double(inst.uv_u1) - inst.uv_u0) * 0.5;
  run.x0 = srcW_ * double(inst.uv_u0) + run.xPerA - 0.5;
  run.yPerB = srcH_ * (double(inst.uv_v1) - inst.uv_v0) * 0.5;
  run.y0 = srcH_ * double(inst.uv_v0) + run.yPerB - 0.5;

  const double shiftSquared = dotD(run.shift, run.shift);
  double deviation = 0, farthest = 0;
  for (size_t i = first; i < end; ++i) {
    const Vec3d c = toDouble(instances_[walk[i]].center);
    const Vec3d rel = c - center;
    s_[i] = shiftSquared > 0 ? dotD(rel, run.shift) / shiftSquared : 0.0;
    deviation = std::max(deviation, lengthD(rel - run.shift * s_[i]));
    if (i > first) {
      run.sStep = std::max(run.sStep, std::fabs(s_[i] - s_[i - 1]));
      run.stepA = std::max(run.stepA, lengthD(toA_[i] - toA_[i - 1]));
      run.driftA = std::max(run.driftA, lengthD(toA_[i] - toA_[first]));
      run.driftB = std::max(run.driftB, lengthD(toB_[i] - toB_[first]));
      run.stepB = std::max(run.stepB, lengthD(toB_[i] - toB_[i - 1]));
    }
    farthest = std::max(farthest, sumOfMagnitudes(c));
  }
  run.reach = sumOfMagnitudes(origin_) + farthest;
  run.deviation = deviation * run.mapNorm;
  return run;
}

SliceRuns::Hits SliceRuns::hitsAlong(size_t r, Vec3d ray) const {
  Hits hits;
  const Run& run = runs_[r];
  const double nd = dotD(run.normal, ray);
  const double rayLen = lengthD(ray);
  // Every slice's N . ray has the sign of the first one's while the ray stays further from the planes
  // than the normals are from one another.
  const double along = std::max(1e-6, 4.0 * run.normalDeviation);
  if (!(std::fabs(nd) > along * run.normalLen * rayLen)) return hits;  // also for NaN
  hits.side = nd > 0 ? 1 : -1;
  // The ray meets the plane of the slice centred at c0 + s E at t(s) = (rel + s E) . N / (N . ray), where
  // the hit relative to the centre is h(s) = ray t(s) - rel - s E, affine in s; a = toA . h, b = toB . h.
  const double perN = 1.0 / nd;
  hits.grazing = run.normalLen * rayLen * std::fabs(perN);
  hits.h0 = ray * (run.relN * perN) - run.rel;
  hits.hS = ray * (run.shiftN * perN) - run.shift;
  const double rayA = dotD(run.toA, ray), rayB = dotD(run.toB, ray);
  hits.a0 = rayA * (run.relN * perN) - run.relA;
  hits.b0 = rayB * (run.relN * perN) - run.relB;
  hits.aS = rayA * (run.shiftN * perN) - run.shiftA;
  hits.bS = rayB * (run.shiftN * perN) - run.shiftB;
  return hits;
}

SliceRuns::QuadPoint SliceRuns::hitAt(const Hits& hits, size_t position) const {
  const double s = s_[position];
  if (runs_[runOf_[position]].rigid) return {hits.a0 + s * hits.aS, hits.b0 + s * hits.bS};
  const Vec3d h = hits.h0 + hits.hS * s;
  return {dotD(toA_[position], h), dotD(toB_[position], h)};
}

// Rigid runs: (a, b) moves by (aS, bS) per unit of s. Others: with h = h0 + s hS,
// a' - a = toA' . h' - toA . h = (toA' - toA) . h' + toA . hS (s' - s) between neighbours, so
// |a' - a| <= stepA |h'| + |toA . hS| sStep, and the same for b; h being affine in s, |h| is largest at an
// end of the range of s; |toA . hS| is at most |toA| |hS|, and at most the first slice's |aS| plus the
// rows' drift from the first slice's times |hS|.
double SliceRuns::pixelsPerSlice(size_t r, const Hits& hits, double sLo, double sHi) const {
  const Run& run = runs_[r];
  if (run.rigid) return std::max(std::fabs(run.xPerA * hits.aS), std::fabs(run.yPerB * hits.bS)) * run.sStep;
  const double h = std::max(lengthD(hits.h0 + hits.hS * sLo), lengthD(hits.h0 + hits.hS * sHi));
  const double hS = lengthD(hits.hS);
  const double alongA = std::min(run.normA * hS, std::fabs(hits.aS) + run.driftA * hS);
  const double alongB = std::min(run.normB * hS, std::fabs(hits.bS) + run.driftB * hS);
  return std::max(std::fabs(run.xPerA) * (run.stepA * h + alongA * run.sStep),
                  std::fabs(run.yPerB) * (run.stepB * h + alongB * run.sStep));
}

// Besides the hit test's rounding and the centres' deviation from their line: a slice's plane meets the
// first one's model of it, through its centre, at an angle of at most normalDeviation, so at a hit
// |h| <= abMax axisLen from the centre the planes lie that far apart times the angle, and the ray's hit
// moves by that times grazing.
double SliceRuns::slack(size_t r, double abMax, double grazing) const {
  const Run& run = runs_[r];
  return hitRoundingSlack(run.reach, abMax, run.axisLen, run.conditioning, grazing) +
         run.deviation * (1.0 + grazing) +
         2.0 * run.normalDeviation * grazing * (abMax * run.axisLen + 1.0) * run.mapNorm;
}

SliceRuns::Track SliceRuns::trackFor(size_t from, Vec3 dir) const {
  Track track;
  const size_t r = runOf_[from];
  const Run& run = runs_[r];
  const Hits hits = hitsAlong(r, toDouble(dir));
  if (hits.side == 0) return track;
  track.rigid = run.rigid;
  // How far, at most, the sample moves across the source from one slice to the next. Samples that move
  // far rarely leave room to skip any.
  const double pixelsPerSlice = this->pixelsPerSlice(r, hits, sMin_[from], sMax_[from]);
  if (!(pixelsPerSlice <= kMaxPixelsPerSlice)) return track;
  // A hair under 1 / pixelsPerSlice, so that rounding never adds a stride.
  track.stridesPerPixel = (1.0 - 1e-9) / pixelsPerSlice;
  double abMax;
  if (run.rigid) {
    track.xS = run.xPerA * hits.aS, track.yS = run.yPerB * hits.bS;
    const double aLo = hits.a0 + sMin_[from] * hits.aS, aHi = hits.a0 + sMax_[from] * hits.aS;
    const double bLo = hits.b0 + sMin_[from] * hits.bS, bHi = hits.b0 + sMax_[from] * hits.bS;
    abMax = std::max(std::fabs(aLo) + std::fabs(bLo), std::fabs(aHi) + std::fabs(bHi));
    track.x0 = run.x0 + run.xPerA * hits.a0;
    track.y0 = run.y0 + run.yPerB * hits.b0;
  } else {
    // |a| + |b| <= (|toA| + |toB|) |h|, and |h| is largest at an end of the range of s.
    const double h =
        std::max(lengthD(hits.h0 + hits.hS * sMin_[from]), lengthD(hits.h0 + hits.hS * sMax_[from]));
    abMax = 2.0 * run.mapNorm * h;
    track.h0 = hits.h0, track.hS = hits.hS;
    track.x0 = run.x0, track.xS = run.xPerA;
    track.y0 = run.y0, track.yS = run.yPerB;
  }
  track.margin = std::max(std::fabs(run.xPerA), std::fabs(run.yPerB)) * slack(r, abMax, hits.grazing) +
                 kSourceRounding * std::max(srcW_, srcH_);
  track.usable = std::isfinite(track.x0 + track.y0 + track.xS + track.yS + track.margin);
  return track;
}

// The hit test's top-left tap for a position x lies in [floor(x - margin), floor(x + margin)] (clamped to
// the image), within margin + 1 of floor(x). A block at distance D from floor(x) therefore proves every
// sample whose position is closer than D - margin - 1 to x unsolid. Each stride depends on the last, so
// the loop is kept short: distances are compared as integers, and strides truncated without branches.
template <bool Rigid>
size_t SliceRuns::firstUnblocked(const Track& track, size_t p, size_t end, const SolidBlockDistances& blocks,
                                 int32_t& reads) const {
  const double lastX = srcW_ - 1, lastY = srcH_ - 1;
  // D > margin + 1 for an integer D exactly when D > floor(margin + 1).
  const double reach = track.margin + 1.0;
  const int32_t nearest = reach < 255.0 ? static_cast<int32_t>(std::floor(reach)) : 255;
  while (p < end) {
    const double s = s_[p];
    double column, row;
    if constexpr (Rigid) {
      column = track.x0 + s * track.xS, row = track.y0 + s * track.yS;
    } else {  // x0 + xPerA a and y0 + yPerB b, from this slice's own map
      const Vec3d h = track.h0 + track.hS * s;
      column = track.x0 + track.xS * dotD(toA_[p], h), row = track.y0 + track.yS * dotD(toB_[p], h);
    }
    // Clamped first, where truncation is the floor.
    const auto x = static_cast<int32_t>(std::min(std::max(column, 0.0), lastX));
    const auto y = static_cast<int32_t>(std::min(std::max(row, 0.0), lastY));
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
  size_t first = next;
  if (track.usable)
    first = track.rigid ? runs_.firstUnblocked<true>(track, next, stop, blocks_, reads)
                        : runs_.firstUnblocked<false>(track, next, stop, blocks_, reads);
  const int32_t earned =
      kDeclinesPerSlice * (static_cast<int32_t>(first - next) - kLookCost - kReadCost * reads);
  credit_.balance = std::min(credit_.balance + earned, kMostCredit);
  return first;
}

size_t SliceRuns::bytes() const {
  return runs_.capacity() * sizeof(Run) + runOf_.capacity() * sizeof(uint32_t) +
         (s_.capacity() + sMin_.capacity() + sMax_.capacity()) * sizeof(double) +
         (toA_.capacity() + toB_.capacity()) * sizeof(Vec3d);
}

}  // namespace stratova
