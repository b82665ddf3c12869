/*
 * Checks the clone instances that generateCloneInstances builds, and the count that sliceCountFor
 * gives, against values worked out by hand for one setting at a time: the default stack, the slice
 * count in both modes, the flat card, the bevel ramps, flipping, tilting, back scale, rotation,
 * twist, camera order, opacity and degenerate input. Every test goes through `generate`, which
 * uses a 400 x 200 layer and source in a 1920 x 1080 composition seen by the default camera.
 * `Generated::slice` reads the sorted list as back-to-front slice order, so tests that change the
 * camera or flip the extrusion index `list` directly instead.
 */
#include "core/slice_generator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace stratova {
namespace {

// An absolute tolerance for results that pass through trigonometry, where exact equality fails. A
// 90-degree turn leaves a cosine of about -1.6e-7 rather than 0, which on a 200-pixel half-size
// moves a component by about 3.3e-5, well inside 1e-4.
constexpr float kTol = 1e-4f;

// Compares one component at a time, so a failure names the axis that is off.
void expectNear(Vec3 actual, Vec3 expected, float tol = kTol) {
  EXPECT_NEAR(actual.x, expected.x, tol);
  EXPECT_NEAR(actual.y, expected.y, tol);
  EXPECT_NEAR(actual.z, expected.z, tol);
}

struct Generated {
  CloneInstanceList list;
  // The instances in slice order (back j = 0 to front), assuming the default camera's view along +z
  // and an extrusion along +z, where sorting farthest first puts the back slice first.
  const CloneInstance& slice(size_t j) const { return list[j]; }
};

Generated generate(const RenderSettings& s, SliceSizes sizes = {400.0f, 200.0f, 400, 200, 1920, 1080},
                   CameraBasis camera = defaultCamera(1920, 1080)) {
  Generated g;
  // If stale entries survived the call, every size assertion below would count one slice too many.
  g.list.push_back(CloneInstance{});  // the generator empties the list first
  generateCloneInstances(camera.camPos, camera.vFwd, s, sizes, g.list);
  return g;
}

TEST(SliceGenerator, DefaultStackOfSixtyFourSlices) {
  const Generated g = generate(RenderSettings{});
  ASSERT_EQ(g.list.size(), 64u);
  for (size_t j = 0; j < 64; ++j) {
    const CloneInstance& inst = g.slice(j);
    // Computed in float the same way the stack spaces its slices, so exact equality holds. For
    // example, j = 0 gives w = 1 (the back, at z 200) and j = 63 gives w = 0 (the front face, at z
    // 0).
    const float w = 1.0f - static_cast<float>(j) / 63.0f;
    EXPECT_EQ(inst.center, (Vec3{960.0f, 540.0f, w * 200.0f})) << j;
    EXPECT_EQ(inst.halfU, (Vec3{200.0f, 0.0f, 0.0f}));
    EXPECT_EQ(inst.halfV, (Vec3{0.0f, 100.0f, 0.0f}));
    // Only the two caps, the back slice and the front face, are at full brightness. The 62 slices
    // between them take the side brightness of 0.7.
    EXPECT_EQ(inst.brightness, (j == 0 || j == 63) ? 1.0f : 0.7f) << j;
    EXPECT_EQ(inst.alpha, 1.0f);
    EXPECT_EQ(inst.insetPx, 0.0f);
    EXPECT_EQ(inst.uv_u0, 0.0f);
    EXPECT_EQ(inst.uv_v0, 0.0f);
    EXPECT_EQ(inst.uv_u1, 1.0f);
    EXPECT_EQ(inst.uv_v1, 1.0f);
    // Depth is measured along the view from a camera that sits 1662.7688 before the z = 0 plane,
    // so the back slice has depth 1862.7688 and sorts first.
    EXPECT_EQ(inst.depth, w * 200.0f + 1662.7688f);
  }
  EXPECT_EQ(g.list.front().center.z, 200.0f);
  EXPECT_EQ(g.list.back().center.z, 0.0f);
}

TEST(SliceGenerator, SliceCountInBothModes) {
  struct Case {
    int32_t mode;
    float depth;
    float scaleZ;
    float sliceCount;
    size_t expected;
  };
  const Case cases[] = {
      {SLICE_MODE_KEEP_COUNT, 200, 1, 32, 32},
      {SLICE_MODE_KEEP_COUNT, 200, 1, 2.5f, 3},
      {SLICE_MODE_KEEP_COUNT, 200, 1, 1, 2},
      {SLICE_MODE_KEEP_COUNT, 200, 1, 400, 256},
      {SLICE_MODE_KEEP_DENSITY, 1000, 1, 128, 256},
      {SLICE_MODE_KEEP_DENSITY, 1, 1, 1, 2},
      {SLICE_MODE_KEEP_DENSITY, 100, 1, 12.5f, 13},
      {SLICE_MODE_KEEP_DENSITY, 310, 1, 1, 4},  // 3.1 goes up, never to the nearest whole number
      // 4.8 x 62.5 x 0.01 is 3 exactly in single precision, slightly above 3 in double.
      {SLICE_MODE_KEEP_DENSITY, 4.8f, 1, 62.5f, 3},
      {SLICE_MODE_KEEP_DENSITY, 0.4f, 1, 32, 1},
      {SLICE_MODE_KEEP_DENSITY, 0, 1, 32, 1},
      {SLICE_MODE_KEEP_DENSITY, 0.5f, 1, 32, 2},
      {SLICE_MODE_KEEP_DENSITY, 0.25f, 2, 32, 2},
      {7, 200, 1, 32, 64},  // unknown modes keep density
      {SLICE_MODE_KEEP_COUNT, 200, 1, std::numeric_limits<float>::quiet_NaN(), 2},
      {SLICE_MODE_KEEP_DENSITY, 200, 1, 1e30f, 256},
      {SLICE_MODE_KEEP_DENSITY, std::numeric_limits<float>::quiet_NaN(), 1, 32, 1},
  };
  for (const Case& c : cases) {
    RenderSettings s;
    s.sliceMode = c.mode;
    s.depth = c.depth;
    s.scaleZ = c.scaleZ;
    s.sliceCount = c.sliceCount;
    // The list's length and sliceCountFor must agree, so both are checked against the same
    // expectation.
    EXPECT_EQ(generate(s).list.size(), c.expected)
        << "mode " << c.mode << " depth " << c.depth << " count " << c.sliceCount;
    EXPECT_EQ(static_cast<size_t>(sliceCountFor(s)), c.expected);
  }
}

// With zero depth only the front face remains, so Back Scale 2 and Twist 90 have nothing to act on
// and the half-sizes stay untouched. Position X 10 moves the centre from 960 to 970.
TEST(SliceGenerator, FlatCardBelowHalfAPixelOfDepth) {
  RenderSettings s;
  s.depth = 0.0f;
  s.backScale = 2.0f;
  s.twist = 90.0f;
  s.bevelWidth = 0.5f;
  s.positionX = 10.0f;
  s.positionZ = -30.0f;
  const Generated g = generate(s);
  ASSERT_EQ(g.list.size(), 1u);
  const CloneInstance& inst = g.list[0];
  EXPECT_EQ(inst.center, (Vec3{970.0f, 540.0f, -30.0f}));
  EXPECT_EQ(inst.halfU, (Vec3{200.0f, 0.0f, 0.0f}));
  EXPECT_EQ(inst.halfV, (Vec3{0.0f, 100.0f, 0.0f}));
  EXPECT_EQ(inst.brightness, 1.0f);
  EXPECT_EQ(inst.insetPx, 0.0f);
}

// Half a pixel of depth is enough for two slices. The bevel threshold on depth is strict, though
// (see ThresholdsAreStrict), so it stays off.
TEST(SliceGenerator, HalfAPixelOfDepthHasSlicesButNoBevel) {
  RenderSettings s;
  s.depth = 0.5f;
  s.bevelWidth = 0.5f;
  const Generated g = generate(s);
  ASSERT_EQ(g.list.size(), 2u);
  for (const CloneInstance& inst : g.list) EXPECT_EQ(inst.insetPx, 0.0f);
}

// The largest inset is 100 x 0.1 x 0.5 = 5, taken from the smaller side of the 200 x 100 source.
// The 21 slices are 10 apart over the default depth of 200. Slice 19 lies 10 behind the front, so
// s = 1 - 10/20 = 0.5, the inset is 5 x (1 - sqrt(0.75)) and the shade is 0.7 + 0.3 x 0.5 = 0.85.
// From slice 18 back, s is 0 or below, so there is no inset and the shade is the side brightness.
TEST(SliceGenerator, WorkedBevelExample) {
  RenderSettings s;
  s.bevelWidth = 0.1f;
  s.bevelDepth = 20.0f;
  s.sliceMode = SLICE_MODE_KEEP_COUNT;
  s.sliceCount = 21.0f;
  const Generated g = generate(s, {200.0f, 100.0f, 200, 100, 1920, 1080});
  ASSERT_EQ(g.list.size(), 21u);
  EXPECT_EQ(g.slice(20).insetPx, 5.0f);
  EXPECT_EQ(g.slice(20).brightness, 1.0f);
  EXPECT_NEAR(g.slice(19).insetPx, 5.0f * (1.0f - std::sqrt(0.75f)), 1e-5f);
  EXPECT_NEAR(g.slice(19).brightness, 0.85f, 1e-6f);
  for (size_t j = 1; j <= 18; ++j) {
    EXPECT_EQ(g.slice(j).insetPx, 0.0f) << j;
    EXPECT_EQ(g.slice(j).brightness, 0.7f) << j;
  }
  EXPECT_EQ(g.slice(0).brightness, 1.0f);
  EXPECT_EQ(g.slice(0).insetPx, 0.0f);
}

// Because the bevel depth of 500 exceeds the stack's depth of 200, s never reaches 0. At the back
// slice, s = 1 - 200/500 = 0.6, giving an inset of 10 x (1 - sqrt(1 - 0.36)) = 2.
TEST(SliceGenerator, BevelDeeperThanTheStackInsetsEverySlice) {
  RenderSettings s;
  s.bevelWidth = 0.1f;
  s.bevelDepth = 500.0f;
  const Generated g = generate(s);
  for (const CloneInstance& inst : g.list) EXPECT_GT(inst.insetPx, 0.0f);
}

// A side brightness above 1 makes the larger of the two ramps visible. The front face is 200 from
// the back face, so the back ramp gives it 1.5 + (1 - 1.5) x 0 = 1.5, which beats its own 1. The
// back slice's brightness stays 1, and its inset is the full 10 (200 x 0.1 x 0.5).
TEST(SliceGenerator, BevelBottomTakesTheLargerRamp) {
  RenderSettings s;
  s.bevelWidth = 0.1f;
  s.bevelDepth = 20.0f;
  s.bevelBottom = true;
  s.sideBrightness = 1.5f;
  const Generated g = generate(s);
  const size_t front = g.list.size() - 1;
  EXPECT_EQ(g.slice(front).brightness, 1.5f) << "the front face takes the back face's ramp value";
  EXPECT_EQ(g.slice(0).brightness, 1.0f);
  EXPECT_EQ(g.slice(0).insetPx, 10.0f) << "the back face is bevelled too";
  EXPECT_EQ(g.slice(front).insetPx, 10.0f);
}

TEST(SliceGenerator, FlipTiltAndBackScaleShapeTheStack) {
  RenderSettings s;
  s.flipExtrude = true;
  s.backScale = 0.0f;
  Generated g = generate(s);
  // Flipped, the back slice lies nearer to the camera than the front face: it comes last.
  const CloneInstance& back = g.list.back();
  // Flipping sends the extrusion towards -z, so the back slice lands at z -200.
  EXPECT_EQ(back.center, (Vec3{960.0f, 540.0f, -200.0f}));
  EXPECT_EQ(back.halfU, (Vec3{0.0f, 0.0f, 0.0f})) << "Back Scale 0 shrinks the back slice to nothing";
  EXPECT_EQ(back.brightness, 1.0f);

  s = RenderSettings{};
  // A 90-degree lean along U (direction 0) lays the whole extrusion flat in the card plane. The
  // 200 pixels of depth then spread the slices along x from 960 to 1160.
  s.tiltAmount = 90.0f;
  s.tiltDirection = 0.0f;
  g = generate(s);
  for (const CloneInstance& inst : g.list)
    EXPECT_NEAR(inst.center.z, 0.0f, 1e-3f) << "all slices in the card plane";
  // Starting bounds well outside any centre, so the first slice sets both of them.
  float minX = 1e9f, maxX = -1e9f;
  for (const CloneInstance& inst : g.list) {
    minX = std::min(minX, inst.center.x);
    maxX = std::max(maxX, inst.center.x);
  }
  EXPECT_NEAR(minX, 960.0f, kTol);
  EXPECT_NEAR(maxX, 1160.0f, kTol);

  s = RenderSettings{};
  s.backScale = 2.0f;
  g = generate(s);
  // Back Scale 2 doubles the back slice's half-width, from 200 to 400.
  EXPECT_EQ(g.slice(0).halfU, (Vec3{400.0f, 0.0f, 0.0f}));
}

TEST(SliceGenerator, RotationAndTwist) {
  RenderSettings s;
  // Zero depth keeps a single slice, and Rotation Y 90 turns U from x onto z. expectNear absorbs
  // the cosine residue left in x.
  s.rotationY = 90.0f;
  s.depth = 0.0f;
  Generated g = generate(s);
  expectNear(g.list[0].halfU, {0.0f, 0.0f, 200.0f});
  expectNear(g.list[0].halfV, {0.0f, 100.0f, 0.0f});

  s = RenderSettings{};
  s.twist = 90.0f;
  g = generate(s);
  // The back slice carries the full twist, about the card normal (0, 0, 1): U turns towards +y.
  expectNear(g.slice(0).halfU, {0.0f, 200.0f, 0.0f});
  // A quarter turn about +z takes V, (0, 100, 0), to (-100, 0, 0).
  expectNear(g.slice(0).halfV, {-100.0f, 0.0f, 0.0f});
  EXPECT_EQ(g.list.back().halfU, (Vec3{200.0f, 0.0f, 0.0f})) << "the front face is not twisted";
}

TEST(SliceGenerator, OrderFollowsTheCamera) {
  CameraBasis behind;
  // A camera at z 2000 looking along -z sees depth 2000 - z. The front face at z 0 is therefore
  // the farthest and comes first, which reverses the default order.
  behind.camPos = {960.0f, 540.0f, 2000.0f};
  behind.vFwd = {0.0f, 0.0f, -1.0f};
  const Generated g = generate(RenderSettings{}, {400.0f, 200.0f, 400, 200, 1920, 1080}, behind);
  EXPECT_EQ(g.list.front().center.z, 0.0f) << "the front face is farthest from a camera behind the card";
  for (size_t i = 1; i < g.list.size(); ++i) EXPECT_GE(g.list[i - 1].depth, g.list[i].depth);
}

TEST(SliceGenerator, TranslucentOpacityOnEverySlice) {
  RenderSettings s;
  s.opacity = 0.6f;
  // Opacity is copied unchanged to each slice's alpha.
  for (const CloneInstance& inst : generate(s).list) EXPECT_EQ(inst.alpha, 0.6f);
}

TEST(SliceGenerator, DegenerateInputStaysWellFormed) {
  RenderSettings s;
  // A zero-sized layer and source still give the default 64 slices, centred in the composition and
  // extruded along z.
  const Generated empty = generate(s, {0.0f, 0.0f, 0, 0, 1920, 1080});
  ASSERT_EQ(empty.list.size(), 64u);
  EXPECT_EQ(empty.list[0].center, (Vec3{960.0f, 540.0f, 200.0f}))
      << "a zero-sized card still extrudes along z";

  s.positionX = std::numeric_limits<float>::quiet_NaN();
  s.depth = std::numeric_limits<float>::infinity();
  // An infinite depth drives the density count to its cap of 256. The NaN position must not change
  // the count.
  const Generated odd = generate(s);
  EXPECT_EQ(odd.list.size(), 256u);
}

}  // namespace
}  // namespace stratova
