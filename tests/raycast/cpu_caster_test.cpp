#include "raycast/cpu_caster.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "core/edge_distance_field.h"
#include "core/float_image.h"
#include "core/slice_generator.h"

namespace stratova {
namespace {

FloatImage uniformSource(int32_t w, int32_t h, float a, float r, float g, float b) {
  FloatImage image = FloatImage::zeros(w, h);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      float* p = image.pixel(x, y);
      p[0] = a, p[1] = r, p[2] = g, p[3] = b;
    }
  return image;
}

CloneInstance card(Vec3 center, float halfW, float halfH, float brightness = 1.0f, float alpha = 1.0f) {
  CloneInstance inst;
  inst.center = center;
  inst.halfU = {halfW, 0.0f, 0.0f};
  inst.halfV = {0.0f, halfH, 0.0f};
  inst.brightness = brightness;
  inst.alpha = alpha;
  return inst;
}

// A 64 x 36 composition seen by its default camera, cast at the composition's size.
struct Scene {
  FloatImage source = uniformSource(4, 4, 1.0f, 0.5f, 0.25f, 0.125f);
  std::vector<CloneInstance> instances;
  EdgeDistanceField field;
  CameraBasis camera = defaultCamera(64, 36);
  int32_t width = 64;
  int32_t height = 36;

  FloatImage cast() const {
    FloatImage out = FloatImage::zeros(width, height);
    std::fill(out.pixels.begin(), out.pixels.end(), -7.0f);  // the caster must overwrite every float
    castFrameCpu(castInputsFor(camera, instances, source, field.distances, width, height), out.pixels.data());
    return out;
  }
};

Sample at(const FloatImage& image, int32_t x, int32_t y) {
  const float* p = image.pixel(x, y);
  return {p[0], p[1], p[2], p[3]};
}

void expectSample(Sample actual, Sample expected) {
  EXPECT_EQ(actual.a, expected.a);
  EXPECT_EQ(actual.r, expected.r);
  EXPECT_EQ(actual.g, expected.g);
  EXPECT_EQ(actual.b, expected.b);
}

TEST(CpuCaster, EmptyListCastsZeros) {
  Scene scene;
  const FloatImage out = scene.cast();
  for (float v : out.pixels) ASSERT_EQ(v, 0.0f);
}

TEST(CpuCaster, GeneratedCardCoversItsPartOfTheView) {
  Scene scene;
  RenderSettings settings;
  settings.depth = 0.0f;
  generateCloneInstances(scene.camera.camPos, scene.camera.vFwd, settings, {32.0f, 18.0f, 4, 4, 64, 36},
                         scene.instances);
  const FloatImage out = scene.cast();
  // The default camera's view spans the composition at z = 0, so the card covers columns 16..47, rows 9..26.
  expectSample(at(out, 20, 12), {1.0f, 0.5f, 0.25f, 0.125f});
  expectSample(at(out, 47, 26), {1.0f, 0.5f, 0.25f, 0.125f});
  expectSample(at(out, 15, 12), {});
  expectSample(at(out, 48, 26), {});
  expectSample(at(out, 20, 27), {});
}

TEST(CpuCaster, OpaqueNearestHitWinsAndTiesKeepTheEarlierSlice) {
  Scene scene;
  const Vec3 mid{32.0f, 18.0f, 0.0f};
  // Farthest first as the generator leaves them; the nearer slice must win whatever the order.
  scene.instances = {card({32.0f, 18.0f, 50.0f}, 40, 40, 0.25f), card(mid, 40, 40, 0.5f)};
  expectSample(at(scene.cast(), 32, 18), {1.0f, 0.25f, 0.125f, 0.0625f});
  std::swap(scene.instances[0], scene.instances[1]);
  expectSample(at(scene.cast(), 32, 18), {1.0f, 0.25f, 0.125f, 0.0625f});

  scene.instances = {card(mid, 40, 40, 0.25f), card(mid, 40, 40, 0.5f)};
  expectSample(at(scene.cast(), 32, 18), {1.0f, 0.125f, 0.0625f, 0.03125f});
}

TEST(CpuCaster, OpacityThresholdSelectsTheMode) {
  Scene scene;
  const Vec3 mid{32.0f, 18.0f, 0.0f};
  scene.instances = {card(mid, 40, 40, 1.0f, 0.999f)};
  // Opaque mode writes the sample unscaled.
  expectSample(at(scene.cast(), 32, 18), {1.0f, 0.5f, 0.25f, 0.125f});
  scene.instances = {card(mid, 40, 40, 1.0f, 0.99899995f)};
  expectSample(at(scene.cast(), 32, 18),
               {0.99899995f, 0.5f * 0.99899995f, 0.25f * 0.99899995f, 0.125f * 0.99899995f});
}

TEST(CpuCaster, TranslucentAccumulatesFrontToBackAndStops) {
  Scene scene;
  scene.instances = {card({32.0f, 18.0f, 20.0f}, 40, 40, 0.5f, 0.5f),
                     card({32.0f, 18.0f, 0.0f}, 40, 40, 1.0f, 0.5f)};
  // Nearest (last) first: 0.5 of the front, then 0.5 of the back through the remaining 0.5.
  expectSample(at(scene.cast(), 32, 18), {0.75f, 0.3125f, 0.15625f, 0.078125f});

  const float a = 0.99f;
  scene.instances = {card({32.0f, 18.0f, 40.0f}, 40, 40, 0.1f, a),
                     card({32.0f, 18.0f, 20.0f}, 40, 40, 1.0f, a),
                     card({32.0f, 18.0f, 0.0f}, 40, 40, 1.0f, a)};
  const FloatImage three = scene.cast();
  scene.instances.erase(scene.instances.begin());
  const FloatImage two = scene.cast();
  EXPECT_GE(at(two, 32, 18).a, 0.999f);
  expectSample(at(three, 32, 18), at(two, 32, 18));
}

TEST(CpuCaster, HolesCutThroughAtHalfAlpha) {
  Scene scene;
  // A 2 x 1 source: the left half has alpha just under 0.5, the right half exactly 0.5.
  scene.source = FloatImage::zeros(2, 1);
  const float left[4] = {0.49999997f, 0.4f, 0.0f, 0.0f};
  const float right[4] = {0.5f, 0.0f, 0.5f, 0.0f};
  std::copy(left, left + 4, scene.source.pixel(0, 0));
  std::copy(right, right + 4, scene.source.pixel(1, 0));
  CloneInstance back = card({32.0f, 18.0f, 10.0f}, 40, 40, 0.5f);
  back.uv_u0 = back.uv_u1 = 0.75f;  // samples the right pixel everywhere
  scene.instances = {back, card({32.0f, 18.0f, 0.0f}, 16, 16)};
  const FloatImage out = scene.cast();
  // Left of centre the front card's sample is the left pixel alone: a hole showing the darker back card.
  expectSample(at(out, 20, 18), {0.5f, 0.0f, 0.25f, 0.0f});
  // Right of centre the front card is solid at alpha 0.5.
  expectSample(at(out, 44, 18), {0.5f, 0.0f, 0.5f, 0.0f});
}

TEST(CpuCaster, InsetNeedsAFieldAndCutsNearEdges) {
  Scene scene;
  scene.source = FloatImage::zeros(8, 8);
  for (int y = 1; y < 7; ++y)
    for (int x = 1; x < 7; ++x) scene.source.pixel(x, y)[0] = 1.0f;
  CloneInstance inset = card({32.0f, 18.0f, 0.0f}, 16, 16);
  inset.insetPx = 2.0f;
  scene.instances = {inset};
  // Without a field the inset test is skipped: the pixel at source column 1 is drawn.
  const int32_t nearEdge = 32 - 16 + 5;  // output column over source column 1
  EXPECT_GT(at(scene.cast(), nearEdge, 18).a, 0.5f);
  scene.field = buildEdgeDistanceField(scene.source.pixels.data(), scene.source.rowFloats, 8, 8);
  const FloatImage out = scene.cast();
  EXPECT_EQ(at(out, nearEdge, 18).a, 0.0f) << "distance 1 < inset 2";
  EXPECT_EQ(at(out, 32, 18).a, 1.0f) << "the centre lies 3 pixels inside";
}

TEST(CpuCaster, EdgeOnSlicesAndOnePixelHighOutputs) {
  Scene scene;
  scene.height = 1;
  CloneInstance edgeOn;
  edgeOn.center = {32.0f, 18.0f, 10.0f};
  edgeOn.halfU = {40.0f, 0.0f, 0.0f};
  edgeOn.halfV = {0.0f, 0.0f, 40.0f};  // a floor plane at the camera's height
  scene.instances = {edgeOn};
  // A single row has ry = 0: every ray runs inside that plane, which is never hit.
  for (float v : scene.cast().pixels) ASSERT_EQ(v, 0.0f);
  scene.instances = {card({32.0f, 18.0f, 0.0f}, 40, 40)};
  const FloatImage row = scene.cast();
  expectSample(at(row, 0, 0), {1.0f, 0.5f, 0.25f, 0.125f});
  expectSample(at(row, 63, 0), {1.0f, 0.5f, 0.25f, 0.125f});

  scene.width = 0;
  scene.cast();  // casts nothing, touches nothing
}

TEST(CpuCaster, CameraBehindTheStackSeesNothing) {
  Scene scene;
  scene.instances = {card({32.0f, 18.0f, -3000.0f}, 400, 400)};
  for (float v : scene.cast().pixels) ASSERT_EQ(v, 0.0f);
}

TEST(CpuCaster, EmptySourceCastsTransparent) {
  Scene scene;
  scene.source = FloatImage{};
  scene.instances = {card({32.0f, 18.0f, 0.0f}, 40, 40)};
  for (float v : scene.cast().pixels) ASSERT_EQ(v, 0.0f);
}

TEST(CpuCaster, HitTestCountsTheBorder) {
  const FloatImage source = uniformSource(2, 2, 1.0f, 1.0f, 1.0f, 1.0f);
  std::vector<CloneInstance> instances = {card({0.0f, 0.0f, 10.0f}, 1.0f, 1.0f)};
  RayContext ctx;
  ctx.instances = instances.data();
  ctx.source = sourceViewOf(source);
  ctx.srcW = 2;
  ctx.srcH = 2;
  ctx.dir = {0.0f, 0.0f, 1.0f};
  Sample s;
  ctx.origin = {1.0f, -1.0f, 0.0f};
  EXPECT_TRUE(hitInstance(ctx, 0, s)) << "a = 1, b = -1 lies on the border";
  ctx.origin = {1.0001f, 0.0f, 0.0f};
  EXPECT_FALSE(hitInstance(ctx, 0, s));
  ctx.origin = {0.0f, 0.0f, 20.0f};
  EXPECT_FALSE(hitInstance(ctx, 0, s)) << "behind the ray's origin";
  instances[0].halfU = {1e-7f, 0.0f, 0.0f};
  ctx.origin = {0.0f, 0.0f, 0.0f};
  EXPECT_FALSE(hitInstance(ctx, 0, s)) << "a half-axis shorter than 1e-6 is never hit";
}

TEST(CpuCaster, BilinearSamplerClampsToTheEdge) {
  // 2 x 2 pixels with alphas 0, 1 (top) and 2, 3 (bottom).
  FloatImage image = FloatImage::zeros(2, 2);
  for (int i = 0; i < 4; ++i) image.pixel(i % 2, i / 2)[0] = static_cast<float>(i);
  auto alphaAt = [&](float u, float v) {
    return sampleBilinearPremul(image.pixels.data(), image.rowFloats, 2, 2, u, v).a;
  };
  EXPECT_EQ(alphaAt(0.0f, 0.0f), 0.0f);
  EXPECT_EQ(alphaAt(1.0f, 1.0f), 3.0f);
  EXPECT_EQ(alphaAt(0.25f, 0.25f), 0.0f) << "pixel centre";
  EXPECT_EQ(alphaAt(0.5f, 0.5f), 1.5f);
  EXPECT_EQ(alphaAt(0.5f, 0.25f), 0.5f);
  EXPECT_EQ(alphaAt(1.0001f, 0.5f), 0.0f);
  EXPECT_EQ(alphaAt(-0.0001f, 0.5f), 0.0f);
  EXPECT_EQ(alphaAt(std::numeric_limits<float>::quiet_NaN(), 0.5f), 0.0f);
}

}  // namespace
}  // namespace stratova
