// The values one frame is rendered with: every control converted into render units, and the camera.
#pragma once

#include <cstdint>

#include "core/float_math.h"

namespace stratova {

// Slice Mode choices, as the popup numbers them.
inline constexpr int32_t SLICE_MODE_KEEP_DENSITY = 1;
inline constexpr int32_t SLICE_MODE_KEEP_COUNT = 2;

// Percent controls are carried as fractions: the narrowed value times the float nearest to 0.01.
inline constexpr float kPercentToFraction = 0.01f;
constexpr float percentToFraction(float percent) {
  return percent * kPercentToFraction;
}

// Every control value a render reads, in single precision. The member defaults are the controls'
// own defaults, converted exactly as a render converts them.
struct RenderSettings {
  float positionX = 0.0f;  // pixels, offset from the composition centre
  float positionY = 0.0f;  // pixels, offset from the composition centre
  float positionZ = 0.0f;  // pixels, absolute
  float rotationX = 0.0f;  // degrees
  float rotationY = 0.0f;
  float rotationZ = 0.0f;
  float scaleX = percentToFraction(100.0f);  // fractions, 1 = 100 %
  float scaleY = percentToFraction(100.0f);
  float scaleZ = percentToFraction(100.0f);
  float depth = 200.0f;      // pixels, before Scale Z
  float sliceCount = 32.0f;  // not made whole
  int32_t sliceMode = SLICE_MODE_KEEP_DENSITY;
  float tiltDirection = 45.0f;  // degrees
  float tiltAmount = 0.0f;      // degrees
  float twist = 0.0f;           // degrees
  float backScale = percentToFraction(100.0f);
  bool flipExtrude = false;
  float bevelWidth = 0.0f;   // fraction
  float bevelDepth = 20.0f;  // pixels
  bool bevelBottom = false;
  float sideBrightness = percentToFraction(70.0f);
  float opacity = percentToFraction(100.0f);
  bool compositeOnOriginal = false;
};

// The view of one frame, in composition space. The vectors are used as delivered: nobody normalises
// or orthogonalises them.
struct CameraBasis {
  Vec3 camPos;
  Vec3 vFwd{0.0f, 0.0f, 1.0f};    // viewing direction
  Vec3 vRight{1.0f, 0.0f, 0.0f};  // towards increasing output columns
  Vec3 vUp{0.0f, 1.0f, 0.0f};     // towards increasing output rows (down in the picture)
  float hFov = 1.0471976f;        // horizontal field of view, full angle, radians
};

inline constexpr float kDefaultHFov = 1.0471976f;  // pi/3 in single precision
// One unit in the last place larger in magnitude than the float nearest to -sqrt(3)/2.
inline constexpr float kDefaultCameraZFactor = -0.86602545f;

// The camera used when the composition has none: it looks straight down +z at the composition's centre
// from the distance at which a 60 degree view spans the composition's width at z = 0.
inline CameraBasis defaultCamera(int32_t compW, int32_t compH) {
  CameraBasis camera;
  const float w = static_cast<float>(compW);
  const float h = static_cast<float>(compH);
  camera.camPos = {w * 0.5f, h * 0.5f, w * kDefaultCameraZFactor};
  return camera;
}

// The bevel cuts into the faces only under this test; the distance field is built under the same one.
inline bool bevelFieldWanted(const RenderSettings& s) {
  return s.bevelWidth > 1e-4f && s.bevelDepth > 1e-4f && s.depth * s.scaleZ > 0.5f;
}

}  // namespace stratova
