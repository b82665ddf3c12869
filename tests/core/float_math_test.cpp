#include <gtest/gtest.h>

#include "core/float_math.h"
#include "core/render_settings.h"

namespace stratova {
namespace {

TEST(FloatMath, TrigIsCorrectlyRoundedFromDouble) {
  // The C library's tanf gives 0.57735032 here on some platforms; the correctly rounded value is stated.
  EXPECT_EQ(tanF(kDefaultHFov * 0.5f), 0.57735026f);
  EXPECT_EQ(sinF(0.0f), 0.0f);
  EXPECT_EQ(cosF(0.0f), 1.0f);
  // Zoom 1000 in a 1280-wide composition: hFov = 2 * atan(0.5 / zoom * compW).
  const float half = atanF(0.5f / 1000.0f * 1280.0f);
  EXPECT_EQ(half + half, 1.1386265f);
}

TEST(FloatMath, DefaultCameraOfFullHd) {
  const CameraBasis camera = defaultCamera(1920, 1080);
  EXPECT_EQ(camera.camPos, (Vec3{960.0f, 540.0f, -1662.7688f}));
  EXPECT_EQ(camera.vFwd, (Vec3{0.0f, 0.0f, 1.0f}));
  EXPECT_EQ(camera.vRight, (Vec3{1.0f, 0.0f, 0.0f}));
  EXPECT_EQ(camera.vUp, (Vec3{0.0f, 1.0f, 0.0f}));
  EXPECT_EQ(camera.hFov, 1.0471976f);
}

TEST(FloatMath, BevelFieldWantedThresholds) {
  RenderSettings s;
  s.bevelWidth = 0.1f;
  s.depth = 0.4f;
  s.scaleZ = 2.0f;  // 0.8 > 0.5
  EXPECT_TRUE(bevelFieldWanted(s));
  s.depth = 0.6f;
  s.scaleZ = 0.5f;  // 0.3
  EXPECT_FALSE(bevelFieldWanted(s));
  s = RenderSettings{};
  EXPECT_FALSE(bevelFieldWanted(s)) << "Bevel Width 0 % builds no field";
  s.bevelWidth = 0.1f;
  s.bevelDepth = 0.0f;
  EXPECT_FALSE(bevelFieldWanted(s));
}

}  // namespace
}  // namespace stratova
