// Keyframed values: a property that varies with composition time. Between two keyframes the value follows
// the earlier keyframe's interpolation: linear, hold (the earlier value until the next keyframe) or a cubic
// ease in and out; before the first and after the last keyframe it holds.
#pragma once

#include <algorithm>
#include <array>
#include <vector>

namespace stratova::hostsim {

enum class Interpolation { Linear, Hold, Ease };

template <typename V>
struct Keyframe {
  double time = 0;  // composition seconds
  V value{};
  Interpolation out = Interpolation::Linear;  // towards the next keyframe
};

template <typename V>
class Track {
 public:
  bool empty() const { return keys_.empty(); }
  const std::vector<Keyframe<V>>& keys() const { return keys_; }

  // Adds a keyframe, or replaces the one at the same time.
  void set(double time, V value, Interpolation out = Interpolation::Linear) {
    auto at = std::lower_bound(keys_.begin(), keys_.end(), time,
                               [](const Keyframe<V>& k, double t) { return k.time < t; });
    if (at != keys_.end() && at->time == time)
      *at = {time, value, out};
    else
      keys_.insert(at, {time, value, out});
  }

  // The value at `time`, or `still` when the track has no keyframe.
  V at(double time, const V& still) const {
    if (keys_.empty()) return still;
    if (time <= keys_.front().time) return keys_.front().value;
    if (time >= keys_.back().time) return keys_.back().value;
    auto next = std::upper_bound(keys_.begin(), keys_.end(), time,
                                 [](double t, const Keyframe<V>& k) { return t < k.time; });
    const Keyframe<V>& a = *(next - 1);
    const Keyframe<V>& b = *next;
    if (a.out == Interpolation::Hold) return a.value;
    double u = (time - a.time) / (b.time - a.time);
    if (a.out == Interpolation::Ease) u = u * u * (3.0 - 2.0 * u);
    return mix(a.value, b.value, u);
  }

 private:
  static double mix(double a, double b, double u) { return a + (b - a) * u; }
  template <size_t N>
  static std::array<double, N> mix(const std::array<double, N>& a, const std::array<double, N>& b, double u) {
    std::array<double, N> r{};
    for (size_t i = 0; i < N; ++i) r[i] = mix(a[i], b[i], u);
    return r;
  }

  std::vector<Keyframe<V>> keys_;
};

}  // namespace stratova::hostsim
