#include "hostmath/clock.h"

#include <limits>

namespace stratova::hostmath {

namespace {
FrameRate usable(FrameRate rate) {
  return {rate.num > 0 ? rate.num : 30, rate.den > 0 ? rate.den : 1};
}
}  // namespace

// A scale of 600 ticks per second serves every integral rate that divides it (24, 25, 30, 60, ...); other
// rates count in their own numerator's ticks.
uint32_t timeScaleOf(FrameRate rate) {
  const FrameRate r = usable(rate);
  return (600LL * r.den) % r.num == 0 ? 600u : static_cast<uint32_t>(r.num);
}

int32_t timeStepOf(FrameRate rate) {
  const FrameRate r = usable(rate);
  return static_cast<int32_t>(timeScaleOf(r) * r.den / r.num);
}

long lastFrameInTimeRange(FrameRate rate) {
  return static_cast<long>(std::numeric_limits<int32_t>::max() / timeStepOf(rate));
}

double frameTime(long frame, long startFrame, FrameRate rate) {
  return static_cast<double>(frame - startFrame) * timeStepOf(rate) / timeScaleOf(rate);
}

}  // namespace stratova::hostmath
