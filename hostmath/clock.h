// The host's clock at a frame rate: timeScale ticks per second and timeStep ticks per frame, chosen so that
// every frame starts on a whole tick (600 and 20 at 30 fps; 30000 and 1001 at 29.97), and the composition
// time at which a frame starts.
#pragma once

#include <cstdint>

namespace stratova::hostmath {

// Frames per second as num / den; a part that is not positive counts as 30 / 1.
struct FrameRate {
  int64_t num = 30;
  int64_t den = 1;
};

uint32_t timeScaleOf(FrameRate rate);
int32_t timeStepOf(FrameRate rate);
// The last frame after time 0 whose start the host's time value (32-bit ticks, signed) can hold (2 145 338
// at 29.97, 107 374 182 at 30).
long lastFrameInTimeRange(FrameRate rate);
// The composition time (seconds) at which frame `frame` starts, in a composition whose first frame is
// numbered `startFrame`.
double frameTime(long frame, long startFrame, FrameRate rate);

}  // namespace stratova::hostmath
