// The bevel's insets and shades, exactly as the profile computes them in single precision, and the
// thresholds that switch the bevel on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/slice_generator.h"

namespace stratova {
namespace {

// The rounded profile at distance z from a bevelled face, operation by operation: z is scaled by the
// reciprocal of the bevel depth (not divided by it), which changes the last bit at some distances.
struct Profile {
  float maxInset;
  float bevelDepth;
  float sideBrightness;

  float inset(float z) const {
    const float s = 1.0f - z * (1.0f / bevelDepth);
    if (!(s > 0.0f)) return 0.0f;
    const float m = std::min(s, 1.0f);
    return maxInset * (1.0f - std::sqrt(1.0f - m * m));
  }
  float shade(float z) const {
    return sideBrightness + (1.0f - sideBrightness) * (1.0f - std::min(z * (1.0f / bevelDepth), 1.0f));
  }
};

// Bevel Depth 41 is a depth whose reciprocal times itself is not 1 in single precision, and 33 slices
// over 100 pixels put several of them where scaling by the reciprocal and dividing disagree.
TEST(SliceGeneratorBevel, InsetsAndShadesFollowTheProfileExactly) {
  for (const bool bottom : {false, true}) {
    SCOPED_TRACE(bottom ? "Bevel Bottom on" : "Bevel Bottom off");
    RenderSettings s;
    s.depth = 100.0f;
    s.sliceMode = SLICE_MODE_KEEP_COUNT;
    s.sliceCount = 33.0f;
    s.bevelWidth = 0.3f;
    s.bevelDepth = 41.0f;
    s.bevelBottom = bottom;
    s.sideBrightness = 0.7f;
    const SliceSizes sizes{300.0f, 180.0f, 120, 90, 1280, 720};
    const CameraBasis camera = defaultCamera(1280, 720);
    CloneInstanceList list;
    generateCloneInstances(camera.camPos, camera.vFwd, s, sizes, list);
    ASSERT_EQ(list.size(), 33u);

    // The smaller side of the 120 x 90 source sets the largest inset, whatever the layer's size.
    const Profile profile{90.0f * (0.3f * 0.5f), 41.0f, 0.7f};
    for (int32_t j = 0; j < 33; ++j) {
      // Seen along +z from in front, the back slice (j = 0) is first in the list.
      const CloneInstance& inst = list[static_cast<size_t>(j)];
      const float t = static_cast<float>(j) / 32.0f;
      const float zFront = (1.0f - t) * 100.0f;
      const float zBack = t * 100.0f;
      float inset = profile.inset(zFront), shade = profile.shade(zFront);
      if (bottom) {
        inset = std::max(inset, profile.inset(zBack));
        shade = std::max(shade, profile.shade(zBack));
      }
      if (j == 0) shade = 1.0f;
      EXPECT_EQ(inst.insetPx, inset) << "slice " << j;
      EXPECT_EQ(inst.brightness, shade) << "slice " << j;
    }
    EXPECT_EQ(list.back().insetPx, profile.maxInset) << "the front face is inset by the whole bevel width";
  }
}

// Each threshold is strict: a value exactly on it leaves the bevel off, the next float up turns it on.
// The generator insets the front face exactly when the frame builds a distance field.
TEST(SliceGeneratorBevel, ThresholdsAreStrict) {
  const float above = std::numeric_limits<float>::infinity();
  struct Case {
    float bevelWidth;
    float bevelDepth;
    float depth;
    bool on;
  };
  const Case cases[] = {
      {1e-4f, 20.0f, 200.0f, false}, {std::nextafter(1e-4f, above), 20.0f, 200.0f, true},
      {0.1f, 1e-4f, 200.0f, false},  {0.1f, std::nextafter(1e-4f, above), 200.0f, true},
      {0.1f, 20.0f, 0.5f, false},    {0.1f, 20.0f, std::nextafter(0.5f, above), true},
  };
  for (const Case& c : cases) {
    RenderSettings s;
    s.bevelWidth = c.bevelWidth;
    s.bevelDepth = c.bevelDepth;
    s.depth = c.depth;
    SCOPED_TRACE(testing::Message() << "width " << c.bevelWidth << " depth " << c.bevelDepth << " stack "
                                    << c.depth);
    EXPECT_EQ(bevelFieldWanted(s), c.on);
    const CameraBasis camera = defaultCamera(1280, 720);
    CloneInstanceList list;
    generateCloneInstances(camera.camPos, camera.vFwd, s, {300.0f, 180.0f, 120, 90, 1280, 720}, list);
    EXPECT_EQ(list.back().insetPx > 0.0f, c.on);
  }
}

}  // namespace
}  // namespace stratova
