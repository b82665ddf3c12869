// The fast caster against the literal one where rounding is at its worst: the scenes that once made them
// differ, and generated scenes with tiny fields of view, far cameras, huge coordinates and near-degenerate
// quads. Every float of the cast buffer is compared bit for bit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "core/edge_distance_field.h"
#include "core/slice_generator.h"
#include "examples/sample_sources.h"
#include "raycast/canonical_nan.h"
#include "tests/raycast/caster_comparison.h"

namespace stratova {
namespace {

using Scene = samples::CastScene;

FloatImage opaqueSource(int32_t width, int32_t height) {
  FloatImage image = FloatImage::zeros(width, height);
  for (size_t i = 0; i < image.pixels.size(); i += 4) {
    image.pixels[i] = 1.0f;
    image.pixels[i + 1] = 0.25f;
    image.pixels[i + 2] = 0.5f;
    image.pixels[i + 3] = 0.75f;
  }
  return image;
}

CloneInstance quad(Vec3 center, Vec3 halfU, Vec3 halfV) {
  CloneInstance q;
  q.center = center;
  q.halfU = halfU;
  q.halfV = halfV;
  return q;
}

// A quad of a few hundredths of a pixel seen from a million pixels away through a field of view of 1e-7:
// the hit test's rounding reports hits well outside the quad's exact outline.
TEST(FastCasterExtremes, TinyQuadFromAfar) {
  Scene scene;
  scene.source = opaqueSource(8, 8);
  scene.instances = {quad({0, 0, 0}, {0.01767767f, 0, -0.01767767f}, {0, 0.0125f, 0})};
  scene.camera.camPos = {0, 0, -1e6f};
  scene.camera.hFov = 1e-7f;
  scene.width = 200;
  scene.height = 100;
  EXPECT_EQ(compareCasters(scene), "");
}

// A turned stack through a camera three billion pixels away, zoomed to frame the composition.
TEST(FastCasterExtremes, StackThroughAFarZoomedCamera) {
  RenderSettings s;
  s.rotationY = 45.0f;
  s.depth = 200.0f;
  Scene scene;
  scene.source = opaqueSource(240, 135);
  scene.camera.camPos = {960, 540, -3e9f};
  const float zoom = 3e9f;
  const float half = atanF(0.5f / zoom * 1920.0f);
  scene.camera.hFov = half + half;
  generateCloneInstances(scene.camera.camPos, scene.camera.vFwd, s, {960, 540, 240, 135, 1920, 1080},
                         scene.instances);
  scene.width = 480;
  scene.height = 270;
  EXPECT_EQ(compareCasters(scene), "");
}

// Quads whose half-axes are nearly parallel: the determinant of their Gram matrix is a few units in the
// last place of its terms, so the hit test's coordinates are mostly rounding.
TEST(FastCasterExtremes, SliverQuads) {
  Scene scene;
  scene.source = opaqueSource(8, 8);
  scene.camera = defaultCamera(160, 90);
  scene.width = 160;
  scene.height = 90;
  const CloneInstance slivers[] = {
      quad({64.7638168f, 40.9216003f, 37.7903061f}, {15.4545517f, 2.84103012f, 9.58053589f},
           {16.9990463f, 3.12479687f, 10.537631f}),
      quad({93.8022079f, 42.3095551f, 14.3682098f}, {-30.6850948f, -43.8911095f, 35.4104919f},
           {-26.146616f, -37.3993874f, 30.1731091f}),
      quad({73.6669617f, 39.429657f, 34.4140015f}, {-16.3680229f, 15.397049f, 37.237709f},
           {-9.1676693f, 8.62382698f, 20.8566971f}),
      // uu vv - uv^2 computed in double comes out negative here: its size is below the rounding of its terms.
      quad({72.5713043f, 40.040802f, -12.9889679f}, {36.1142731f, 26.2333145f, -0.0807762146f},
           {30.6923294f, 22.2948284f, -0.0686490089f}),
  };
  for (const CloneInstance& sliver : slivers) {
    scene.instances = {sliver};
    EXPECT_EQ(compareCasters(scene), "") << "centre x " << sliver.center.x;
  }
}

// Scenes at the edges of what floats can resolve. Beside the ordinary generator of fast_caster_test.cpp:
// tiny fields of view, cameras far away, coordinates far from the origin, near-degenerate quads.
class ExtremeSceneMaker {
 public:
  explicit ExtremeSceneMaker(uint32_t seed) : rng_(seed) {}

  Scene make() {
    Scene scene;
    const int sw = 4 + pick(36), sh = 4 + pick(36);
    const int which = pick(4);
    scene.source = which < 3 ? samples::sampleSource(which, sw, sh) : opaqueSource(sw, sh);
    const int sizes[4][2] = {{33, 17}, {40, 23}, {50, 30}, {17, 41}};
    const int* size = sizes[pick(4)];
    scene.width = size[0];
    scene.height = size[1];
    if (pick(3) == 0)
      makeDegenerateQuads(scene);
    else
      makeStack(scene, sw, sh);
    return scene;
  }

 private:
  float uniform(double lo, double hi) {
    return static_cast<float>(std::uniform_real_distribution<double>(lo, hi)(rng_));
  }
  double power(double lo, double hi) {
    return std::pow(10.0, std::uniform_real_distribution<double>(lo, hi)(rng_));
  }
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

  // A stack of the slice generator, `far` away from a camera aimed at it from a random direction, through
  // a field of view that frames it, or the stack far from the origin.
  void makeStack(Scene& scene, int32_t sw, int32_t sh) {
    RenderSettings s;
    const double offset = pick(2) ? power(4, 8) : 0.0;  // coordinates far from the origin
    s.positionX = static_cast<float>(offset * uniform(-1, 1));
    s.positionY = static_cast<float>(offset * uniform(-1, 1));
    s.positionZ = static_cast<float>(offset * uniform(-1, 1));
    s.rotationX = uniform(-80, 80);
    s.rotationY = uniform(-80, 80);
    s.rotationZ = pick(2) ? uniform(-180, 180) : 0.0f;
    const double layer = power(-2, 3);  // the card's size
    s.depth = pick(3) ? static_cast<float>(layer * uniform(0, 2)) : 0.0f;
    s.sliceCount = uniform(1, 40);
    s.sliceMode = pick(2) ? SLICE_MODE_KEEP_COUNT : SLICE_MODE_KEEP_DENSITY;
    s.tiltAmount = pick(3) ? 0.0f : uniform(-60, 60);
    s.twist = pick(3) ? 0.0f : uniform(-90, 90);
    s.backScale = pick(2) ? 1.0f : uniform(0.2, 2);
    s.bevelWidth = pick(3) ? 0.0f : uniform(0.05, 0.3);
    s.bevelDepth = static_cast<float>(layer * uniform(0.05, 0.5));
    s.opacity = pick(2) ? 1.0f : uniform(0.2, 0.9);

    const int32_t compW = 80, compH = 45;
    const double target[3] = {compW * 0.5 + s.positionX, compH * 0.5 + s.positionY, s.positionZ};
    // Far cameras: up to a billion card sizes away, with a field of view down to 1e-7 to frame the card.
    const double distance = layer * power(0.5, 9);
    const double view = std::min(2.0 * std::atan(layer * uniform(0.3, 3) / distance), 2.5);
    double dir[3] = {uniform(-0.6, 0.6), uniform(-0.6, 0.6), pick(5) ? 1.0 : -1.0};
    const double len = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
    for (double& d : dir) d /= len;
    // Right: horizontal, across the view; up: forward x right, so rows grow downward as in the default
    // camera.
    double right[3] = {dir[2], 0.0, -dir[0]};
    const double rightLen = std::sqrt(right[0] * right[0] + right[2] * right[2]);
    for (double& r : right) r /= rightLen;
    const double up[3] = {dir[1] * right[2] - dir[2] * right[1], dir[2] * right[0] - dir[0] * right[2],
                          dir[0] * right[1] - dir[1] * right[0]};
    CameraBasis& c = scene.camera;
    c.camPos = {static_cast<float>(target[0] - dir[0] * distance),
                static_cast<float>(target[1] - dir[1] * distance),
                static_cast<float>(target[2] - dir[2] * distance)};
    c.vFwd = {static_cast<float>(dir[0]), static_cast<float>(dir[1]), static_cast<float>(dir[2])};
    c.vRight = {static_cast<float>(right[0]), static_cast<float>(right[1]), static_cast<float>(right[2])};
    c.vUp = {static_cast<float>(up[0]), static_cast<float>(up[1]), static_cast<float>(up[2])};
    c.hFov = static_cast<float>(view);
    if (bevelFieldWanted(s))
      scene.field = buildEdgeDistanceField(scene.source.pixels.data(), scene.source.rowFloats, sw, sh);
    const float layerW = static_cast<float>(layer), layerH = static_cast<float>(layer * uniform(0.3, 1.5));
    generateCloneInstances(c.camPos, c.vFwd, s, {layerW, layerH, sw, sh, compW, compH}, scene.instances);
  }

  // A few quads in front of the default camera with half-axes nearly parallel, tiny (down to below the
  // hit test's 1e-6) or long and thin.
  void makeDegenerateQuads(Scene& scene) {
    scene.camera = defaultCamera(80, 45);
    const float alpha = pick(2) ? 1.0f : 0.5f;
    for (int n = 1 + pick(4); n > 0; --n) {
      CloneInstance q;
      q.center = {uniform(20, 60), uniform(10, 35), uniform(-60, 60)};
      q.alpha = alpha;
      q.brightness = uniform(0.2, 1.5);
      const Vec3 axis{uniform(-40, 40), uniform(-40, 40), uniform(-20, 20)};
      switch (pick(3)) {
        case 0: {  // nearly parallel
          const float k = uniform(-1.5, 1.5), e = static_cast<float>(power(-7, -1));
          q.halfU = axis;
          q.halfV = {axis.x * k + uniform(-e, e), axis.y * k + uniform(-e, e), axis.z * k + uniform(-e, e)};
          break;
        }
        case 1: {  // tiny
          const float k = static_cast<float>(power(-8, -3));
          q.halfU = axis * k;
          q.halfV = Vec3{uniform(-40, 40), uniform(-40, 40), uniform(-20, 20)} * k;
          break;
        }
        default: {  // long and thin
          q.halfU = axis;
          q.halfV = Vec3{-axis.y, axis.x, uniform(-1, 1)} * static_cast<float>(power(-6, -2));
        }
      }
      scene.instances.push_back(q);
    }
  }

  std::mt19937 rng_;
};

TEST(FastCasterExtremes, MatchesTheLiteralCasterOnGeneratedExtremeScenes) {
  for (uint32_t seed = 1; seed <= 300; ++seed) {
    ExtremeSceneMaker maker(seed);
    const Scene scene = maker.make();
    ASSERT_EQ(compareCasters(scene), "") << "seed " << seed << ", " << scene.instances.size()
                                         << " instances, " << scene.width << " x " << scene.height;
  }
}

// Sources with alphas that are not numbers or infinite (only float images have them): both casters write
// the same bits, every NaN as the one canonical quiet NaN.
TEST(FastCasterExtremes, NotANumberOutputsAreOneCanonicalNaN) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  for (const float alpha : {nan, -nan, -inf, inf}) {
    for (const float opacity : {1.0f, 0.5f}) {
      Scene scene;
      scene.source = samples::logoWithHoles(16, 16);
      for (size_t i = 0; i < scene.source.pixels.size(); i += 12) scene.source.pixels[i] = alpha;
      for (size_t i = 5; i < scene.source.pixels.size(); i += 28) scene.source.pixels[i] = -nan;
      scene.camera = defaultCamera(80, 45);
      RenderSettings s;
      s.opacity = opacity;
      s.rotationY = 30.0f;
      generateCloneInstances(scene.camera.camPos, scene.camera.vFwd, s, {50, 40, 16, 16, 80, 45},
                             scene.instances);
      scene.width = 40;
      scene.height = 23;
      EXPECT_EQ(compareCasters(scene), "") << "alpha " << alpha << ", opacity " << opacity;

      std::vector<float> cast(static_cast<size_t>(scene.width) * scene.height * 4);
      castFrameCpu(scene.inputs(), cast.data());
      size_t nans = 0, otherNaNs = 0;
      for (float v : cast) {
        nans += v != v;
        uint32_t bits = 0;
        std::memcpy(&bits, &v, sizeof bits);
        otherNaNs += v != v && bits != kCanonicalNaNBits;
      }
      EXPECT_EQ(otherNaNs, 0u) << "alpha " << alpha << ", opacity " << opacity;
      if (alpha != alpha) {
        EXPECT_GT(nans, 0u) << "the scene shows the NaNs";
      }
    }
  }
}

// More slices than 16-bit walk positions can count: the one slice in view is the last of the walk.
TEST(FastCasterExtremes, ListsLongerThanSixteenBitPositions) {
  Scene scene;
  scene.source = opaqueSource(8, 8);
  scene.camera = defaultCamera(80, 45);
  scene.width = 16;
  scene.height = 9;
  for (const float alpha : {0.5f, 1.0f}) {
    // Slices off to the side, out of view, and one in the middle at list index 0: the farthest, walked
    // last when translucent; in opaque mode all share one normal and it has the largest offset.
    scene.instances.assign(66000, quad({-5000, 22, 100}, {10, 0, 0}, {0, 10, 0}));
    for (size_t i = 0; i < scene.instances.size(); ++i) {
      scene.instances[i].center.z = 100.0f - static_cast<float>(i) * 1e-3f;
      scene.instances[i].alpha = alpha;
    }
    scene.instances[0] = quad({40, 22, 200}, {20, 0, 0}, {0, 5, 0});  // the same normal as the others
    scene.instances[0].alpha = alpha;
    EXPECT_EQ(compareCasters(scene), "") << "alpha " << alpha;
  }
}

}  // namespace
}  // namespace stratova
