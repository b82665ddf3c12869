// One slice of the extruded stack, as the ray casters intersect it.
#pragma once

#include <vector>

#include "core/float_math.h"

namespace stratova {

// A quad: the points center + a * halfU + b * halfV with a, b in [-1, 1]. Seventeen floats, no other
// members. a = -1 is the source image's left edge, b = -1 its top row.
struct CloneInstance {
  Vec3 center;
  Vec3 halfU;
  Vec3 halfV;
  float depth = 0.0f;       // view depth of the centre; sort key only, the casters never read it
  float alpha = 1.0f;       // slice opacity; the first record's value selects opaque or translucent casting
  float brightness = 1.0f;  // multiplies the sampled colour channels, not alpha
  float uv_u0 = 0.0f;       // source u at a = -1
  float uv_v0 = 0.0f;       // source v at b = -1
  float uv_u1 = 1.0f;       // source u at a = +1
  float uv_v1 = 1.0f;       // source v at b = +1
  float insetPx = 0.0f;     // bevel inset in source pixels; 0 disables the test
};
static_assert(sizeof(CloneInstance) == 17 * sizeof(float), "CloneInstance is seventeen packed floats");

using CloneInstanceList = std::vector<CloneInstance>;

// The generator's first-pass record of one slice.
struct SlicePlacement {
  Vec3 center;
  float scale = 1.0f;
  float brightness = 1.0f;
  float depth = 0.0f;
  float twistAngle = 0.0f;  // radians, about the card normal
  float insetPx = 0.0f;
};
static_assert(sizeof(SlicePlacement) == 8 * sizeof(float), "SlicePlacement is eight packed floats");

}  // namespace stratova
