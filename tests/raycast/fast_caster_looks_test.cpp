// The fast caster against the literal one on the looks that make every slice a quad of its own: Back Scale
// (each slice scaled), Twist (each slice turned), Tilt, Flip, both slice modes, the bevel and opacity below
// 100 %, alone and together, through ordinary and extreme cameras. Every float compared bit for bit.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>

#include "core/edge_distance_field.h"
#include "core/slice_generator.h"
#include "examples/cast_scene.h"
#include "examples/sample_sources.h"
#include "tests/raycast/caster_comparison.h"
#include "tests/raycast/random_camera.h"

namespace stratova {
namespace {

using Scene = samples::CastScene;

// One mt19937 per seed feeds every draw, so each case must call placement, then the look's set,
// then scene; a failure reported by look and seed only reproduces if that order and the number of
// draws stay the same.
class LookMaker {
 public:
  explicit LookMaker(uint32_t seed) : rng_(seed) {}

  float uniform(double lo, double hi) {
    // Draws a double in [lo, hi) and rounds it to float.
    return static_cast<float>(std::uniform_real_distribution<double>(lo, hi)(rng_));
  }
  // Gives 0 to n - 1, so n must be at least 1; pick(2) serves as a coin and pick(3) as a test that
  // is true two times in three.
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

  // Placement, size and slices at random; the look's own controls are left to the caller.
  RenderSettings placement() {
    RenderSettings s;
    s.positionX = uniform(-15, 15);
    s.positionY = uniform(-8, 8);
    s.positionZ = uniform(-40, 40);
    // One time in three this axis stays at 0, so unrotated stacks keep turning up.
    s.rotationX = pick(3) ? uniform(-70, 70) : 0.0f;
    s.rotationY = pick(4) ? uniform(-80, 80) : 0.0f;
    s.rotationZ = pick(2) ? uniform(-180, 180) : 0.0f;
    s.scaleX = uniform(0.5, 1.5);
    // Two times in three scaleY copies scaleX, giving uniform scale.
    s.scaleY = pick(3) ? s.scaleX : uniform(0.5, 1.5);
    s.depth = pick(4) ? uniform(5, 150) : uniform(0.5, 3);  // thin stacks: slices at nearly equal t
    s.sliceMode = pick(2) ? SLICE_MODE_KEEP_COUNT : SLICE_MODE_KEEP_DENSITY;
    // The inner pick(4) is drawn first: keep-count gets 2 to 41 slices, or one time in four 2 to
    // 256; keep-density gets a count drawn from 1 to 60.
    s.sliceCount = s.sliceMode == SLICE_MODE_KEEP_COUNT ? static_cast<float>(2 + pick(pick(4) ? 40 : 255))
                                                        : uniform(1, 60);
    s.sideBrightness = uniform(0.2, 1.2);
    return s;
  }

  // The scene of settings `s` on a small source, seen by one of several cameras.
  Scene scene(const RenderSettings& s) {
    Scene scene;
    // Source sides run from 12 to 63 pixels.
    const int sw = 12 + pick(52), sh = 12 + pick(52);
    scene.source = samples::sampleSource(pick(3), sw, sh);
    const int sizes[4][2] = {{33, 19}, {48, 27}, {64, 36}, {20, 40}};
    const int* size = sizes[pick(4)];
    scene.width = size[0];
    scene.height = size[1];
    const int compW = 80, compH = 45;
    // The camera is aimed at the layer's place in the 80 x 45 composition: the composition's
    // centre moved by the settings' position.
    scene.camera = randomCamera(rng_, compW, compH,
                                {compW * 0.5f + s.positionX, compH * 0.5f + s.positionY, s.positionZ});
    // The edge distance field is built only when the settings ask for a bevel; otherwise it stays
    // empty.
    if (bevelFieldWanted(s))
      scene.field = buildEdgeDistanceField(scene.source.pixels.data(), scene.source.rowFloats, sw, sh);
    // Braced arguments are evaluated left to right, so the layer width (30 to 80) is drawn before
    // its height (20 to 50), after the camera.
    generateCloneInstances(scene.camera.camPos, scene.camera.vFwd, s,
                           {uniform(30, 80), uniform(20, 50), sw, sh, compW, compH}, scene.instances);
    return scene;
  }

 private:
  std::mt19937 rng_;
};

struct Look {
  const char* name;
  // Gets the maker so that a random look draws from the same stream, after placement.
  std::function<void(RenderSettings&, LookMaker&)> set;
};

// The last entry must stay "Everything at once": the random test takes it by position.
const Look kLooks[] = {
    {"Back Scale 50", [](RenderSettings& s, LookMaker&) { s.backScale = 0.5f; }},
    {"Back Scale 90", [](RenderSettings& s, LookMaker&) { s.backScale = 0.9f; }},
    {"Back Scale 150", [](RenderSettings& s, LookMaker&) { s.backScale = 1.5f; }},
    {"Back Scale 0", [](RenderSettings& s, LookMaker&) { s.backScale = 0.0f; }},
    {"Twist 20", [](RenderSettings& s, LookMaker&) { s.twist = 20.0f; }},
    {"Twist 90", [](RenderSettings& s, LookMaker&) { s.twist = 90.0f; }},
    {"Twist -720", [](RenderSettings& s, LookMaker&) { s.twist = -720.0f; }},
    {"Tilt 45, Twist 20",
     [](RenderSettings& s, LookMaker& m) {
       s.tiltAmount = 45.0f, s.twist = 20.0f, s.tiltDirection = m.uniform(0, 360);
     }},
    {"Flip, Back Scale 70", [](RenderSettings& s, LookMaker&) { s.flipExtrude = true, s.backScale = 0.7f; }},
    {"Bevel, Back Scale 80",
     [](RenderSettings& s, LookMaker& m) {
       s.bevelWidth = m.uniform(0.05, 0.3), s.bevelDepth = m.uniform(2, 40), s.backScale = 0.8f;
       // The int from pick(2) converts to a bool, so the bottom bevel is on half the time.
       s.bevelBottom = m.pick(2);
     }},
    {"Bevel, Twist 30",
     [](RenderSettings& s, LookMaker& m) {
       s.bevelWidth = m.uniform(0.05, 0.3), s.bevelDepth = m.uniform(2, 40), s.twist = 30.0f;
     }},
    {"Opacity 60, Back Scale 90",
     [](RenderSettings& s, LookMaker&) { s.opacity = 0.6f, s.backScale = 0.9f; }},
    {"Opacity 40, Twist 45", [](RenderSettings& s, LookMaker&) { s.opacity = 0.4f, s.twist = 45.0f; }},
    {"Everything at once",
     [](RenderSettings& s, LookMaker& m) {
       s.backScale = m.uniform(0.3, 1.7), s.twist = m.uniform(-180, 180), s.tiltAmount = m.uniform(-60, 60);
       s.tiltDirection = m.uniform(0, 360), s.flipExtrude = m.pick(2);
       // Half the time the width is 0 and the bevel is off; the depth is drawn either way.
       s.bevelWidth = m.pick(2) ? m.uniform(0.05, 0.3) : 0.0f, s.bevelDepth = m.uniform(2, 40);
       // Opacity is 1 half the time, so both the opaque and the translucent paths are cast.
       s.opacity = m.pick(2) ? 1.0f : m.uniform(0.2, 0.99);
     }},
};

TEST(FastCasterLooks, MatchesTheLiteralCasterOnEveryLook) {
  // 14 looks times 40 seeds makes 560 scenes.
  for (const Look& look : kLooks)
    for (uint32_t seed = 1; seed <= 40; ++seed) {
      LookMaker maker(seed);
      RenderSettings s = maker.placement();
      look.set(s, maker);
      const Scene scene = maker.scene(s);
      // compareCasters gives an empty string when the casters agree and a description otherwise;
      // ASSERT stops at the first mismatch.
      ASSERT_EQ(compareCasters(scene), "")
          << look.name << ", seed " << seed << ", " << scene.instances.size() << " slices";
    }
}

// Thousands of scenes with every control at random.
TEST(FastCasterLooks, MatchesTheLiteralCasterOnRandomLooks) {
  for (uint32_t seed = 1; seed <= 3000; ++seed) {
    // Offset by 100000 so these seeds repeat none of the first test's seeds 1 to 40.
    LookMaker maker(100000 + seed);
    RenderSettings s = maker.placement();
    kLooks[std::size(kLooks) - 1].set(s, maker);
    const Scene scene = maker.scene(s);
    ASSERT_EQ(compareCasters(scene), "") << "seed " << seed << ", " << scene.instances.size() << " slices";
  }
}

}  // namespace
}  // namespace stratova
