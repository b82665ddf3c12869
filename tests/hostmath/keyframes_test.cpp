// Keyframe tracks interpolate as the compositing application does. Every expected value below is worked out
// by hand from the segment's Bézier: with both handles reaching a third of the segment its time runs evenly
// (x(s) = s), so the value is the cubic in s = the fraction of the segment; elsewhere the time is solved.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "hostmath/clock.h"
#include "hostmath/keyframes.h"

namespace stratova::hostmath {
namespace {

constexpr double kTolerance = 1e-9;  // the bisection solves to a double's precision

const KeySide kLinear = KeySide::linear();
const KeySide kHold = KeySide::hold();
const KeySide kEase = KeySide::easyEase();

struct Case {
  std::string what;
  std::vector<Keyframe<double>> keys;
  double time;
  double expected;
};

TEST(KeyframeTrack, ValuesWorkedOutByHand) {
  // 0 at 0 s to 100 at 1 s, leaving with `out` and arriving with `in`.
  auto segment = [](KeySide out, KeySide in) {
    return std::vector<Keyframe<double>>{{0, 0, kLinear, out}, {1, 100, in, kLinear}};
  };
  const std::vector<Case> cases = {
      {"linear: a straight line", segment(kLinear, kLinear), 0.25, 25},
      // Easy ease on both sides: 100 (3s^2 - 2s^3).
      {"easy ease at a quarter", segment(kEase, kEase), 0.25, 15.625},
      {"easy ease at a half", segment(kEase, kEase), 0.5, 50},
      {"easy ease at three quarters", segment(kEase, kEase), 0.75, 84.375},
      // Leaving linearly at the average speed, easing in: 100 ((1-s)^2 s + 3 (1-s) s^2 + s^3).
      {"linear out, ease in, at a quarter", segment(kLinear, kEase), 0.25, 29.6875},
      {"linear out, ease in, at a half", segment(kLinear, kEase), 0.5, 62.5},
      {"linear out, ease in, at three quarters", segment(kLinear, kEase), 0.75, 89.0625},
      // Easing out, arriving linearly: the mirror image.
      {"ease out, linear in, at a quarter", segment(kEase, kLinear), 0.25, 10.9375},
      {"ease out, linear in, at a half", segment(kEase, kLinear), 0.5, 37.5},
      // Leaving at 300 a second (three times the average) with a third's influence: 100 (3 (1-s)^2 s +
      // 2 (1-s) s^2 + s^3), 75 at the half.
      {"a given speed", segment(KeySide::ease(300, 1.0 / 3), kLinear), 0.5, 75},
      // Full influence at speed 0 on both sides over 16 s: x(s) = 3s - 6s^2 + 4s^3, which is 7/16 at
      // s = 1/4 and 9/16 at s = 3/4; the values there are those of easy ease.
      {"full influence, solved for the time (7 of 16 s)",
       {{0, 0, kLinear, KeySide::ease(0, 1)}, {16, 100, KeySide::ease(0, 1), kLinear}},
       7,
       15.625},
      {"full influence, solved for the time (9 of 16 s)",
       {{0, 0, kLinear, KeySide::ease(0, 1)}, {16, 100, KeySide::ease(0, 1), kLinear}},
       9,
       84.375},
      // 100 at 0, 420 at 40 (linear both ways), 740 at 80 arriving eased: the second segment leaves 420 at
      // the average speed of 8 a second, so motion does not stop at 40: 420 + 320 x 0.025609375 at 41.
      {"motion goes on through a linear key",
       {{0, 100, kLinear, kLinear}, {40, 420, kLinear, kLinear}, {80, 740, kEase, kLinear}},
       41,
       428.195},
      {"hold keeps the value until the next key", segment(kHold, kLinear), 0.999, 0},
      {"hold ends at the next key", segment(kHold, kLinear), 1, 100},
      {"a hold arriving does not hold", segment(kLinear, kHold), 0.5, 50},
      {"one key, before it", {{3, 42, kEase, kEase}}, 0, 42},
      {"one key, after it", {{3, 42, kEase, kEase}}, 10, 42},
      {"before the first key", {{1, 0, kLinear, kEase}, {2, 100, kEase, kLinear}}, 0, 0},
      {"after the last key", {{1, 0, kLinear, kEase}, {2, 100, kEase, kLinear}}, 5, 100},
      {"at a key between two segments", {{0, 0, kLinear, kEase}, {1, 7, kEase, kEase}, {2, 0}}, 1, 7},
      // Angles are plain numbers: no wrapping at 360.
      {"an angle across 360", {{0, 350}, {1, 370}}, 0.5, 360},
      {"an angle from 350 to 10 turns back", {{0, 350}, {1, 10}}, 0.5, 180},
      {"an eased angle across 360", {{0, 350, kLinear, kEase}, {1, 370, kEase, kLinear}}, 0.25, 353.125},
  };
  for (const Case& c : cases) {
    Track<double> track;
    for (const Keyframe<double>& k : c.keys) track.set(k.time, k.value, k.in, k.out);
    EXPECT_NEAR(track.at(c.time, -1), c.expected, kTolerance) << c.what;
  }
}

TEST(KeyframeTrack, AStillValueWithoutKeys) {
  EXPECT_EQ(Track<double>().at(3, 12.5), 12.5);
}

// A position moves along the straight line between its keys, its speed a speed along that line.
TEST(KeyframeTrack, PositionsEaseAlongTheirPath) {
  using P = std::array<double, 3>;
  struct PathCase {
    std::string what;
    KeySide out, in;
    P from, to;
    double time;
    P expected;
  };
  const std::vector<PathCase> cases = {
      // 50 long: at a quarter, easy ease has gone 15.625 % of the way.
      {"easy ease", kEase, kEase, {0, 0, 0}, {30, 40, 0}, 0.25, {4.6875, 6.25, 0}},
      // Leaving at 150 a second (three times the average), arriving linearly: 75 % at the half.
      {"a speed along the path",
       KeySide::ease(150, 1.0 / 3),
       kLinear,
       {0, 0, 0},
       {30, 40, 0},
       0.5,
       {22.5, 30, 0}},
      {"linear", kLinear, kLinear, {10, 20, 30}, {20, 40, 60}, 0.5, {15, 30, 45}},
      {"keys at one place stay there", KeySide::ease(90, 0.5), kEase, {5, 5, 5}, {5, 5, 5}, 0.5, {5, 5, 5}},
  };
  for (const PathCase& c : cases) {
    Track<P> track;
    track.set(0, c.from, kLinear, c.out);
    track.set(1, c.to, c.in, kLinear);
    const P at = track.at(c.time, {});
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(at[i], c.expected[i], kTolerance) << c.what << " [" << i << "]";
  }
}

// The host's clock: frames from the start frame, and how far its 32-bit time value reaches.
TEST(CompositionClock, StartFrameAndTimeRange) {
  const FrameRate ntsc{30000, 1001};
  EXPECT_EQ(frameTime(1001, 1001, ntsc), 0.0);
  EXPECT_DOUBLE_EQ(frameTime(1031, 1001, ntsc), 30 * 1001 / 30000.0);
  const long last = lastFrameInTimeRange(ntsc);
  EXPECT_EQ(last, 2'145'338);
  EXPECT_LE(last * 1001LL, INT_MAX);
  EXPECT_GT((last + 1) * 1001LL, INT_MAX);
  EXPECT_EQ(lastFrameInTimeRange({30, 1}), 107'374'182);
  EXPECT_EQ(lastFrameInTimeRange({600, 1}), INT_MAX) << "one tick a frame";
}

}  // namespace
}  // namespace stratova::hostmath
