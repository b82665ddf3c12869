#include "hostmath/keyframes.h"

namespace stratova::hostmath {

namespace {

// A side's handle as (fraction of the duration, units per second): a linear side (or a hold arriving) has
// the segment's average speed and reaches a third of the way.
struct Handle {
  double reach;
  double speed;
};

Handle handleOf(const KeySide& side, double averageSpeed) {
  if (side.kind != KeyInterpolation::Ease) return {1.0 / 3.0, averageSpeed};
  return {std::clamp(side.influence, 0.0, 1.0), side.speed};
}

// The cubic Bernstein polynomial with coefficients p0..p3 at s.
double bezier(double p0, double p1, double p2, double p3, double s) {
  const double r = 1 - s;
  return r * r * r * p0 + 3 * r * r * s * p1 + 3 * r * s * s * p2 + s * s * s * p3;
}

}  // namespace

double segmentValue(double t0, double v0, const KeySide& out, double t1, double v1, const KeySide& in,
                    double time) {
  const double duration = t1 - t0;
  const double u = (time - t0) / duration;
  if (!(u > 0)) return v0;
  if (!(u < 1)) return v1;
  if (out.kind != KeyInterpolation::Ease && in.kind != KeyInterpolation::Ease) return v0 + (v1 - v0) * u;
  const double average = (v1 - v0) / duration;
  const Handle a = handleOf(out, average), b = handleOf(in, average);
  // The time of the curve in fractions of the duration: 0, a.reach, 1 - b.reach, 1. With both handles at a
  // third it is the parameter itself; otherwise it rises monotonically (for reaches in [0, 1]) and the
  // parameter that gives `u` is found by bisection, to the precision of a double.
  double s = u;
  if (a.reach != 1.0 / 3.0 || b.reach != 1.0 / 3.0) {
    double lo = 0, hi = 1;
    for (int i = 0; i < 64 && lo < hi; ++i) {
      s = 0.5 * (lo + hi);
      if (bezier(0, a.reach, 1 - b.reach, 1, s) < u)
        lo = s;
      else
        hi = s;
    }
    s = 0.5 * (lo + hi);
  }
  return bezier(v0, v0 + a.speed * a.reach * duration, v1 - b.speed * b.reach * duration, v1, s);
}

}  // namespace stratova::hostmath
