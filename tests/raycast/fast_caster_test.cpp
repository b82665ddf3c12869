// The fast caster against the literal one: a few hundred generated scenes, every float of the cast buffer
// compared bit for bit.
#include "raycast/fast_caster.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "core/edge_distance_field.h"
#include "core/pixel_conversion.h"
#include "core/slice_generator.h"
#include "examples/cast_scene.h"
#include "examples/sample_sources.h"
#include "tests/raycast/caster_comparison.h"
#include "tests/raycast/random_camera.h"

namespace stratova {
namespace {

using Scene = samples::CastScene;

// Makes one whole scene per make() call from its own mt19937; floats are drawn directly, without
// going through double.
class SceneMaker {
 public:
  explicit SceneMaker(uint32_t seed) : rng_(seed) {}

  float uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng_); }
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  template <typename T>
  T oneOf(std::initializer_list<T> values) {
    // Picks one entry with equal chance; a repeated entry counts twice, e.g. {0, 0, 30, 90} gives
    // 0 half the time; the list must not be empty.
    return values.begin()[pick(static_cast<int>(values.size()))];
  }

  Scene make() {
    Scene scene;
    const int sw = 16 + pick(40), sh = 16 + pick(40);
    scene.source = samples::sampleSource(pick(3), sw, sh);
    // The one-pixel-high and one-pixel-wide outputs test the narrowest frames.
    const auto size =
        oneOf<std::pair<int, int>>({{1, 1}, {7, 1}, {1, 9}, {13, 7}, {31, 17}, {40, 23}, {24, 24}});
    scene.width = size.first;
    scene.height = size.second;

    RenderSettings s;
    s.positionX = uniform(-20, 20);
    s.positionY = uniform(-10, 10);
    s.positionZ = uniform(-50, 50);
    // Starts from a right angle or half-turn and adds up to 60 degrees of jitter half the time.
    s.rotationX = oneOf<float>({0, 90, -90, 180}) + (pick(2) ? uniform(-60, 60) : 0);
    s.rotationY = oneOf<float>({0, 90, 45}) + (pick(2) ? uniform(-60, 60) : 0);
    s.rotationZ = pick(2) ? uniform(-180, 180) : 0;
    s.scaleX = uniform(0.2f, 2.0f);
    s.scaleY = pick(4) ? s.scaleX : uniform(0.2f, 2.0f);
    s.scaleZ = uniform(0.1f, 2.0f);
    // Depth 0 gives a stack with no depth.
    s.depth = oneOf<float>({0, 0.5f, 20, 80, 200});
    s.sliceCount = uniform(1, 60);
    s.sliceMode = pick(2) ? SLICE_MODE_KEEP_COUNT : SLICE_MODE_KEEP_DENSITY;
    s.tiltDirection = uniform(0, 360);
    s.tiltAmount = oneOf<float>({0, 0, 30, 90});
    s.twist = pick(3) ? 0 : uniform(-180, 180);
    // Back scale is 1 one time in three; 0 and 5 are the extremes.
    s.backScale = oneOf<float>({1, 1, 0, 0.5f, 2, 5});
    s.flipExtrude = pick(4) == 0;
    s.bevelWidth = pick(2) ? uniform(0.02f, 0.3f) : 0;
    s.bevelDepth = uniform(1, 60);
    s.bevelBottom = pick(2);
    s.sideBrightness = uniform(0, 2);
    // Opacity is 1 two times in seven; the values just under 1 lie close together.
    s.opacity = oneOf<float>({1.0f, 1.0f, 0.9995f, 0.999f, 0.99899995f, 0.6f, 0.2f});

    const int compW = 80, compH = 45;
    // The camera is aimed at the layer's place in the composition, as in the looks test.
    scene.camera = randomCamera(rng_, compW, compH,
                                {compW * 0.5f + s.positionX, compH * 0.5f + s.positionY, s.positionZ});
    if (bevelFieldWanted(s))
      scene.field = buildEdgeDistanceField(scene.source.pixels.data(), scene.source.rowFloats, sw, sh);
    const float layerW = uniform(30, 90), layerH = uniform(20, 60);
    generateCloneInstances(scene.camera.camPos, scene.camera.vFwd, s, {layerW, layerH, sw, sh, compW, compH},
                           scene.instances);
    return scene;
  }

 private:
  std::mt19937 rng_;
};

TEST(FastCaster, MatchesTheLiteralCasterOnGeneratedScenes) {
  // 300 seeds; the message names the seed, the instance count and the output size.
  for (uint32_t seed = 1; seed <= 300; ++seed) {
    SceneMaker maker(seed);
    const Scene scene = maker.make();
    const std::string difference = compareCasters(scene);

    ASSERT_EQ(difference, "") << "seed " << seed << ", " << scene.instances.size() << " instances, "
                              << scene.width << " x " << scene.height;
  }
}

// Outputs of several 16-pixel tiles, where the tile tests decide which slices a pixel may skip.
TEST(FastCaster, MatchesTheLiteralCasterOnLargerOutputs) {
  // After make(), the output is resized to 97 x 61, 130 x 70 or 160 x 90. None is a multiple of 16
  // (97 = 6 x 16 + 1), so tiles at the right and bottom are partial.
  for (uint32_t seed = 1001; seed <= 1060; ++seed) {
    SceneMaker maker(seed);
    Scene scene = maker.make();
    const int32_t sizes[3][2] = {{97, 61}, {130, 70}, {160, 90}};
    // seed % 3 cycles through the three sizes.
    scene.width = sizes[seed % 3][0];
    scene.height = sizes[seed % 3][1];
    const std::string difference = compareCasters(scene);
    ASSERT_EQ(difference, "") << "seed " << seed << ", " << scene.instances.size() << " instances";
  }
}

TEST(FastCaster, MatchesOnHandMadeEdgeCases) {
  SceneMaker maker(7);
  // make() gives only a base; output size, camera, source, field and instances are all replaced
  // below.
  Scene scene = maker.make();
  scene.width = 21;
  scene.height = 11;
  scene.camera = defaultCamera(80, 45);
  scene.source = samples::logoWithHoles(16, 16);
  // No field, so insets get no bevel test.
  scene.field = {};
  // Sets only the centre, half axes, brightness and alpha; every other instance field keeps its
  // default.
  auto card = [](Vec3 c, Vec3 u, Vec3 v, float brightness, float alpha) {
    CloneInstance i;
    i.center = c;
    i.halfU = u;
    i.halfV = v;
    i.brightness = brightness;
    i.alpha = alpha;
    return i;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Every card is cast once opaque and once translucent.
  for (float alpha : {1.0f, 0.5f}) {
    scene.instances = {
        card({40, 22, 10}, {30, 0, 0}, {0, 20, 0}, 0.3f, alpha),  // ties: the same quad twice
        card({40, 22, 10}, {30, 0, 0}, {0, 20, 0}, 0.9f, alpha),
        card({40, 22, 5}, {20, 5, 3}, {-4, 15, 2}, 0.5f, alpha),     // a plane of its own
        card({40, 22, 5}, {0, 0, 0}, {0, 20, 0}, 1.0f, alpha),       // degenerate
        card({40, 22, nan}, {30, 0, 0}, {0, 20, 0}, 1.0f, alpha),    // not a number
        card({40, 22, -2000}, {30, 0, 0}, {0, 20, 0}, 1.0f, alpha),  // behind the camera
        card({40, 22, 0}, {30, 0, 0}, {0, 20, 0}, 0.7f, alpha),
    };
    EXPECT_EQ(compareCasters(scene), "") << "alpha " << alpha;
  }
  // Quad edges through pixel centres: the default camera maps column x to x + 0.5 at z = 0.
  scene.width = 80;
  scene.height = 45;
  // The x edges fall at 19.5 and 60.5, so the centres of columns 19 and 60 lie exactly on them.
  scene.instances = {card({40, 22.5f, 0}, {20.5f, 0, 0}, {0, 10.5f, 0}, 1.0f, 1.0f)};
  EXPECT_EQ(compareCasters(scene), "");
  // Back to 21 x 11 for the last case.
  scene.width = 21;
  scene.height = 11;

  // Only vRight is set, to (1, 0, 0); no up vector is given.
  scene.camera.vFwd = {0, 0, 0};  // the centre ray has no length and looks along (0, 0, 1)
  scene.camera.vRight = {1, 0, 0};
  EXPECT_EQ(compareCasters(scene), "");
}

TEST(FastCaster, RowBandsGiveTheSameFrame) {
  SceneMaker maker(42);
  Scene scene = maker.make();
  scene.width = 37;
  scene.height = 29;
  const size_t floats = static_cast<size_t>(scene.width) * scene.height * 4;
  // bands starts at -1, so a row that no band writes fails the comparison.
  std::vector<float> whole(floats), bands(floats, -1.0f);
  const FastCaster caster(scene.inputs());
  caster.castAll(whole.data());
  // Bands of 5 rows from the bottom: 24 to 29, 19 to 24, down to -1 to 4. 29 is not a multiple of
  // 5, so the last band starts before row 0.
  for (int32_t y = scene.height; y > 0; y -= 5) caster.castRows(bands.data(), y - 5, y);
  // memcmp compares bit patterns, so even 0 against -0 or two different NaNs counts as a
  // difference.
  EXPECT_EQ(std::memcmp(whole.data(), bands.data(), floats * sizeof(float)), 0);
}

// Generated scenes whose source lies in the host's layout at every depth (rows padded): the fast caster
// reading it in place, band by band, gives the literal caster's floats on a float copy of it, as do the bevel
// field and the block distances made from it.
TEST(FastCaster, ReadsHostPixelsAsTheirFloatCopy) {
  SceneMaker maker(2024);
  // One maker serves all 120 scenes, so scene i depends on every earlier draw.
  for (int i = 0; i < 120; ++i) {
    Scene scene = maker.make();
    for (uint32_t format : {kPixelFormatArgb32, kPixelFormatArgb64, kPixelFormatArgb128}) {
      SCOPED_TRACE(::testing::Message() << "scene " << i << ", format " << format);
      const FloatImage& floats = scene.source;
      const int32_t bytesPerPixel = stratova::bytesPerPixel(pixelDepthOf(format));
      // Each row is padded by 3 pixels, so the stride is wider than the pixels it holds.
      const std::ptrdiff_t rowBytes = static_cast<std::ptrdiff_t>(floats.width + 3) * bytesPerPixel;
      std::vector<unsigned char> bytes(static_cast<size_t>(rowBytes) * floats.height);
      const ImageView host{floats.width, floats.height, rowBytes, bytes.data()};
      // The float source is written into the host bytes and read back. The literal caster then
      // casts the values as rounded to that depth, the same values the fast caster reads in place.
      writeOutputWorld(floats, floats.width, floats.height, host, format, nullptr, false);
      const FloatImage copy = convertWorldToFloat(host, format);
      const SourceView view = sourceViewOf(host, format);

      Scene literal = scene;
      literal.source = copy;
      // A field is rebuilt only when the scene had one; the field built from the view must equal
      // the one built from the copy.
      if (!scene.field.distances.empty()) {
        literal.field = buildEdgeDistanceField(copy.pixels.data(), copy.rowFloats, copy.width, copy.height);
        ASSERT_EQ(buildEdgeDistanceField(view).distances, literal.field.distances);
      }
      const SolidBlockDistances fromCopy(copy.pixels.data(), copy.rowFloats, copy.width, copy.height);
      const SolidBlockDistances fromView(view);
      // Compares the first width x height bytes of the two distance tables.
      ASSERT_EQ(std::memcmp(fromCopy.data(), fromView.data(), static_cast<size_t>(copy.width) * copy.height),
                0);

      const size_t floatCount = static_cast<size_t>(scene.width) * scene.height * 4;
      // expected starts at -1 and each band at -2, so a pixel left unwritten on either side cannot
      // match.
      std::vector<float> expected(floatCount, -1.0f);
      castFrameCpu(literal.inputs(), expected.data());
      // Reads the host view in place; the field comes from the float copy.
      const FastCaster caster(castInputsFor(scene.camera, scene.instances, view, literal.field.distances,
                                            scene.width, scene.height));
      // Band heights cycle from 1 to 7 rows with the scene index.
      const int32_t bandRows = 1 + i % 7;
      for (int32_t y0 = 0; y0 < scene.height; y0 += bandRows) {
        // The last band is cut short at the output height.
        const int32_t y1 = std::min(y0 + bandRows, scene.height);
        std::vector<float> band(static_cast<size_t>(y1 - y0) * scene.width * 4, -2.0f);
        caster.castBand(band.data(), y0, y1);
        // Band y0 is compared with the full frame from float y0 x width x 4 on.
        ASSERT_EQ(std::memcmp(band.data(), expected.data() + static_cast<size_t>(y0) * scene.width * 4,
                              band.size() * sizeof(float)),
                  0)
            << "rows " << y0 << " to " << y1;
      }
    }
  }
}

}  // namespace
}  // namespace stratova
