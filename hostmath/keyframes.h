// Keyframed values: a property that varies with composition time, interpolated as the compositing
// application interpolates it. Each keyframe has an incoming and an outgoing side, each linear, hold or an
// ease (a speed and an influence). Between two keyframes the value follows the cubic Bézier in (time, value)
// through both keys whose handles the earlier key's outgoing side and the later key's incoming side place
// (segmentValue); a hold on the earlier key's outgoing side keeps its value until the later key. Before the
// first and after the last keyframe the value holds. Values are plain numbers: an angle going from 350 to 370
// passes 360, one going from 350 to 10 turns back through 180.
//
// A vector value (a position, a point of interest) moves along the straight line between its keys, and its
// speeds are speeds along that line, as the application eases a spatial property by its speed along the path:
// the distance travelled follows the curve from 0 to the distance between the keys.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace stratova::hostmath {

enum class KeyInterpolation { Linear, Hold, Ease };

// One side (incoming or outgoing) of a keyframe.
struct KeySide {
  KeyInterpolation kind = KeyInterpolation::Linear;
  double speed = 0;      // Ease: units per second at the key (along the path for a vector value)
  double influence = 0;  // Ease: how far the handle reaches, as a fraction of the segment's duration (0 to 1]

  static KeySide linear() { return {}; }
  static KeySide hold() { return {KeyInterpolation::Hold, 0, 0}; }
  static KeySide ease(double speed, double influence) { return {KeyInterpolation::Ease, speed, influence}; }
  // The application's Easy Ease: speed 0, influence a third.
  static KeySide easyEase() { return ease(0, 1.0 / 3.0); }

  bool operator==(const KeySide&) const = default;
};

// The value at `time` (t0 <= time <= t1, t0 < t1) on the segment that leaves (t0, v0) with `out` and reaches
// (t1, v1) with `in`. Each handle lies at the side's influence times the duration, along its speed; a linear
// side (and a hold on the incoming side) has the segment's average speed and a third of it. Both sides linear
// is the straight line. The curve is solved for the time by bisection, as its time runs monotonically.
double segmentValue(double t0, double v0, const KeySide& out, double t1, double v1, const KeySide& in,
                    double time);

template <typename V>
struct Keyframe {
  double time = 0;  // composition seconds
  V value{};
  KeySide in{};   // arriving from the previous keyframe
  KeySide out{};  // leaving towards the next keyframe
};

template <typename V>
class Track {
 public:
  bool empty() const { return keys_.empty(); }
  const std::vector<Keyframe<V>>& keys() const { return keys_; }

  // Adds a keyframe, or replaces the one at the same time.
  void set(double time, V value, KeySide in = {}, KeySide out = {}) {
    auto at = std::lower_bound(keys_.begin(), keys_.end(), time,
                               [](const Keyframe<V>& k, double t) { return k.time < t; });
    if (at != keys_.end() && at->time == time)
      *at = {time, value, in, out};
    else
      keys_.insert(at, {time, value, in, out});
  }

  // The value at `time`, or `still` when the track has no keyframe.
  V at(double time, const V& still) const {
    if (keys_.empty()) return still;
    if (time <= keys_.front().time) return keys_.front().value;
    if (time >= keys_.back().time) return keys_.back().value;
    auto next = std::upper_bound(keys_.begin(), keys_.end(), time,
                                 [](double t, const Keyframe<V>& k) { return t < k.time; });
    const Keyframe<V>& a = *(next - 1);
    if (a.out.kind == KeyInterpolation::Hold) return a.value;
    return between(a, *next, time);
  }

 private:
  static double between(const Keyframe<double>& a, const Keyframe<double>& b, double time) {
    return segmentValue(a.time, a.value, a.out, b.time, b.value, b.in, time);
  }

  template <size_t N>
  static std::array<double, N> between(const Keyframe<std::array<double, N>>& a,
                                       const Keyframe<std::array<double, N>>& b, double time) {
    double fraction = (time - a.time) / (b.time - a.time);
    if (a.out.kind != KeyInterpolation::Linear || b.in.kind != KeyInterpolation::Linear) {
      double length = 0;
      for (size_t i = 0; i < N; ++i) length += (b.value[i] - a.value[i]) * (b.value[i] - a.value[i]);
      length = std::sqrt(length);
      if (length == 0) return a.value;
      fraction = segmentValue(a.time, 0, a.out, b.time, length, b.in, time) / length;
    }
    std::array<double, N> r{};
    for (size_t i = 0; i < N; ++i) r[i] = a.value[i] + (b.value[i] - a.value[i]) * fraction;
    return r;
  }

  std::vector<Keyframe<V>> keys_;
};

}  // namespace stratova::hostmath
