/*
 * Turns the host's control values, camera rows and zoom into the core's single-precision settings,
 * each value narrowed to float before any arithmetic on it, so every front end that converts
 * through here gets the same bits.
 */
#include "core/host_conversions.h"

#include "core/float_math.h"

namespace stratova {

namespace {
float slider(double v) {
  return static_cast<float>(v);
}
// Narrowed before the single-precision multiply, so 50.0 percent becomes 0.5.
float percent(double v) {
  return slider(v) * kPercentToFraction;
}
// 16.16 fixed-point degrees: 90 degrees arrives as 5898240, and 5898240 * 2^-16 = 90.0.
float angle(int32_t fixed) {
  return static_cast<float>(fixed) * kFixedToFloat;
}
}  // namespace

RenderSettings renderSettingsOf(const HostControlValues& v) {
  RenderSettings s;
  s.positionX = slider(v.positionX);
  s.positionY = slider(v.positionY);
  s.positionZ = slider(v.positionZ);
  s.rotationX = angle(v.rotationX);
  s.rotationY = angle(v.rotationY);
  s.rotationZ = angle(v.rotationZ);
  s.scaleX = percent(v.scaleX);
  s.scaleY = percent(v.scaleY);
  s.scaleZ = percent(v.scaleZ);
  s.depth = slider(v.depth);
  s.sliceCount = slider(v.sliceCount);
  s.sliceMode = v.sliceMode;
  s.tiltDirection = angle(v.tiltDirection);
  s.tiltAmount = slider(v.tiltAmount);
  s.twist = angle(v.twist);
  s.backScale = percent(v.backScale);
  s.flipExtrude = v.flipExtrude != 0;
  s.bevelWidth = percent(v.bevelWidth);
  s.bevelDepth = slider(v.bevelDepth);
  s.bevelBottom = v.bevelBottom != 0;
  s.sideBrightness = percent(v.sideBrightness);
  s.opacity = percent(v.opacity);
  s.compositeOnOriginal = v.compositeOnOriginal != 0;
  return s;
}

void setCameraRows(CameraBasis& camera, const std::array<std::array<double, 3>, 4>& rows) {
  // Rows map in order: x axis to vRight, y axis to vUp, z axis to vFwd, position to camPos.
  Vec3* const targets[4] = {&camera.vRight, &camera.vUp, &camera.vFwd, &camera.camPos};
  for (int r = 0; r < 4; ++r)
    *targets[r] = {static_cast<float>(rows[r][0]), static_cast<float>(rows[r][1]),
                   static_cast<float>(rows[r][2])};
}

float fieldOfViewForZoom(float zoom, int32_t compW) {
  // Evaluated left to right: zoom 960 in a 1920-wide composition gives 0.5 / 960 * 1920 = 1,
  // atan(1) is about 0.7854 and the result about 1.5708 radians; doubling by addition is exact.
  const float half = atanF(0.5f / zoom * static_cast<float>(compW));
  return half + half;
}

}  // namespace stratova
