// The stack's geometry in scenes without symmetries: the layer is not the source's size, the scales and
// rotations differ on every axis, the stack is tilted in a direction other than 0 and twisted, and the
// camera looks along no axis. Every slice is compared with a double-precision model of the card built
// from rotation matrices multiplied out, so that a mix-up of axes, signs or sizes shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <vector>

#include "core/slice_generator.h"

namespace stratova {
namespace {

using D3 = std::array<double, 3>;
using M3 = std::array<D3, 3>;

D3 add(D3 a, D3 b) {
  return {a[0] + b[0], a[1] + b[1], a[2] + b[2]};
}
D3 mul(double s, D3 a) {
  return {s * a[0], s * a[1], s * a[2]};
}
double dotD(D3 a, D3 b) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
D3 crossD(D3 a, D3 b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
M3 matMul(const M3& a, const M3& b) {
  M3 r{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) r[i][j] += a[i][k] * b[k][j];
  return r;
}
double rad(double degrees) {
  return degrees * std::numbers::pi / 180.0;
}

// A slice as the model places it.
struct ModelSlice {
  D3 center, halfU, halfV;
  double depth;
};

// The card is the layer's rectangle turned by Rz * Ry * Rx (its axes are that product's first two rows),
// extruded along its normal leaned towards the in-plane direction at the tilt direction, each slice
// scaled from Back Scale to 1 and turned about the card normal by the part of the twist it carries.
std::vector<ModelSlice> modelStack(Vec3 camPos, Vec3 vFwd, const RenderSettings& s, const SliceSizes& sizes) {
  const double x = rad(s.rotationX), y = rad(s.rotationY), z = rad(s.rotationZ);
  const M3 rx{{{1, 0, 0}, {0, std::cos(x), -std::sin(x)}, {0, std::sin(x), std::cos(x)}}};
  const M3 ry{{{std::cos(y), 0, std::sin(y)}, {0, 1, 0}, {-std::sin(y), 0, std::cos(y)}}};
  const M3 rz{{{std::cos(z), -std::sin(z), 0}, {std::sin(z), std::cos(z), 0}, {0, 0, 1}}};
  const M3 r = matMul(rz, matMul(ry, rx));
  const D3 u = r[0], v = r[1];
  const double hw = sizes.layerW * 0.5 * s.scaleX;
  const double hh = sizes.layerH * 0.5 * s.scaleY;
  const D3 u0 = mul(hw, u), v0 = mul(hh, v);
  const D3 nRaw = crossD(u0, v0);
  const D3 n = mul(1.0 / std::sqrt(dotD(nRaw, nRaw)), nRaw);

  const double phi = rad(s.tiltDirection), alpha = rad(s.tiltAmount);
  D3 dir =
      add(mul(std::sin(alpha), add(mul(std::cos(phi), u), mul(std::sin(phi), v))), mul(std::cos(alpha), n));
  if (s.flipExtrude) dir = mul(-1.0, dir);
  const double depth = static_cast<double>(s.depth) * s.scaleZ;
  const D3 front{sizes.compW * 0.5 + s.positionX, sizes.compH * 0.5 + s.positionY, s.positionZ};
  const D3 cam{camPos.x, camPos.y, camPos.z}, fwd{vFwd.x, vFwd.y, vFwd.z};

  const int32_t count = sliceCountFor(s);
  std::vector<ModelSlice> stack;
  for (int32_t j = 0; j < count; ++j) {
    const double t = count == 1 ? 1.0 : static_cast<double>(j) / (count - 1);
    const double w = 1.0 - t;
    const double scale = (1.0 - s.backScale) * t + s.backScale;
    const double theta = w * rad(s.twist);
    auto turn = [&](D3 a) {
      return add(add(mul(std::cos(theta), a), mul(std::sin(theta), crossD(n, a))),
                 mul(dotD(n, a) * (1.0 - std::cos(theta)), n));
    };
    ModelSlice slice;
    slice.center = add(front, mul(w * depth, dir));
    slice.halfU = turn(mul(scale, u0));
    slice.halfV = turn(mul(scale, v0));
    slice.depth = dotD(add(slice.center, mul(-1.0, cam)), fwd);
    stack.push_back(slice);
  }
  std::sort(stack.begin(), stack.end(),
            [](const ModelSlice& a, const ModelSlice& b) { return a.depth > b.depth; });
  return stack;
}

struct Scene {
  const char* name;
  RenderSettings settings;
  SliceSizes sizes;
  CameraBasis camera;
};

std::vector<Scene> asymmetricScenes() {
  RenderSettings s;
  s.positionX = 37.0f;
  s.positionY = -53.0f;
  s.positionZ = 120.0f;
  s.rotationX = 20.0f;
  s.rotationY = -35.0f;
  s.rotationZ = 50.0f;
  s.scaleX = 1.3f;
  s.scaleY = 0.7f;
  s.scaleZ = 1.5f;
  s.depth = 90.0f;
  s.sliceMode = SLICE_MODE_KEEP_COUNT;
  s.sliceCount = 7.0f;
  s.tiltDirection = 30.0f;
  s.tiltAmount = 25.0f;
  s.twist = 40.0f;
  s.backScale = 0.6f;

  CameraBasis camera;
  camera.camPos = {500.0f, 300.0f, -1500.0f};
  camera.vFwd = {0.2f, -0.1f, 0.97f};

  RenderSettings flipped = s;
  flipped.flipExtrude = true;
  flipped.tiltDirection = 200.0f;
  flipped.tiltAmount = 60.0f;
  flipped.twist = -75.0f;
  flipped.rotationX = -65.0f;
  flipped.backScale = 1.8f;

  CameraBasis behind;
  behind.camPos = {700.0f, 200.0f, 2500.0f};
  behind.vFwd = {-0.1f, 0.05f, -1.0f};

  const SliceSizes sizes{300.0f, 180.0f, 120, 90, 1280, 720};
  return {{"turned, tilted and twisted", s, sizes, camera},
          {"flipped, seen from behind", flipped, sizes, behind}};
}

// Float arithmetic over coordinates of a few thousand pixels; every fault this guards against moves a
// slice by pixels.
constexpr double kTolerance = 2e-3;

void expectNearModel(Vec3 actual, D3 expected, const char* what, size_t i) {
  EXPECT_NEAR(actual.x, expected[0], kTolerance) << what << " of slice " << i;
  EXPECT_NEAR(actual.y, expected[1], kTolerance) << what << " of slice " << i;
  EXPECT_NEAR(actual.z, expected[2], kTolerance) << what << " of slice " << i;
}

TEST(SliceGeneratorGeometry, AsymmetricScenesMatchTheModel) {
  for (const Scene& scene : asymmetricScenes()) {
    SCOPED_TRACE(scene.name);
    CloneInstanceList list;
    generateCloneInstances(scene.camera.camPos, scene.camera.vFwd, scene.settings, scene.sizes, list);
    const std::vector<ModelSlice> model =
        modelStack(scene.camera.camPos, scene.camera.vFwd, scene.settings, scene.sizes);
    ASSERT_EQ(list.size(), model.size());
    ASSERT_EQ(list.size(), 7u);
    for (size_t i = 0; i < list.size(); ++i) {
      expectNearModel(list[i].center, model[i].center, "centre", i);
      expectNearModel(list[i].halfU, model[i].halfU, "halfU", i);
      expectNearModel(list[i].halfV, model[i].halfV, "halfV", i);
      EXPECT_NEAR(list[i].depth, model[i].depth, kTolerance) << i;
    }
  }
}

// Degrees become radians by the float 0.017453294 (one step above the float nearest to pi/180), so a right
// angle is just past pi/2 and its cosine is -1.6292068e-07, not the -4.371139e-08 of the nearer float.
// Each angle control, set to 90 degrees alone, shows that residue in one exactly known value.
TEST(SliceGeneratorGeometry, RightAnglesCarryTheDegreeConstant) {
  const float cosRight = -1.6292068e-07f;
  using Pick = float (*)(const CloneInstanceList&);
  // The back slice (full twist, whole extrusion) is the one farthest along U or V once the stack leans.
  const Pick farthestAlongX = [](const CloneInstanceList& list) {
    return std::max_element(
               list.begin(), list.end(),
               [](const CloneInstance& a, const CloneInstance& b) { return a.center.x < b.center.x; })
        ->center.z;
  };
  const Pick farthestAlongY = [](const CloneInstanceList& list) {
    return std::max_element(
               list.begin(), list.end(),
               [](const CloneInstance& a, const CloneInstance& b) { return a.center.y < b.center.y; })
        ->center.x;
  };
  struct Case {
    const char* control;
    float RenderSettings::*angle;
    Pick pick;
    float expected;
  };
  const Case cases[] = {
      {"Rotation X", &RenderSettings::rotationX, [](const CloneInstanceList& l) { return l.front().halfV.y; },
       90.0f * cosRight},
      {"Rotation Y", &RenderSettings::rotationY, [](const CloneInstanceList& l) { return l.front().halfU.x; },
       150.0f * cosRight},
      {"Rotation Z", &RenderSettings::rotationZ, [](const CloneInstanceList& l) { return l.front().halfU.x; },
       150.0f * cosRight},
      // The back slice, first in the list, carries the whole twist.
      {"Twist", &RenderSettings::twist, [](const CloneInstanceList& l) { return l.front().halfU.x; },
       150.0f * cosRight},
      // Leaned flat along U (Tilt Direction 0), the back slice's depth is what the extrusion keeps.
      {"Tilt Amount", &RenderSettings::tiltAmount, farthestAlongX, 200.0f * cosRight},
  };
  const SliceSizes sizes{300.0f, 180.0f, 120, 90, 1280, 720};
  const CameraBasis camera = defaultCamera(1280, 720);
  for (const Case& c : cases) {
    RenderSettings s;
    s.tiltDirection = 0.0f;
    s.*c.angle = 90.0f;
    CloneInstanceList list;
    generateCloneInstances(camera.camPos, camera.vFwd, s, sizes, list);
    EXPECT_EQ(c.pick(list), c.expected) << c.control;
  }

  // Leaned flat along V (Tilt Direction 90), the back slice keeps a residue of the lean along U.
  RenderSettings s;
  s.tiltAmount = 90.0f;
  s.tiltDirection = 90.0f;
  CloneInstanceList list;
  generateCloneInstances(camera.camPos, camera.vFwd, s, sizes, list);
  EXPECT_EQ(farthestAlongY(list), 640.0f + 200.0f * cosRight) << "Tilt Direction";
}

}  // namespace
}  // namespace stratova
