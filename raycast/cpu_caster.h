// The literal CPU ray caster: one ray per output pixel, tested against every slice in list order. It is
// the reference that every faster or GPU caster is compared with, float for float.
#pragma once

#include <cmath>

#include "raycast/cast_inputs.h"
#include "raycast/quad_hit.h"

namespace stratova {

// Bilinear sample of premultiplied pixels at (u, v) in the unit square, clamped to the edge pixels;
// transparent black outside the square or for NaN coordinates.
Sample sampleBilinearPremul(const float* pixels, int32_t rowFloats, int32_t width, int32_t height, float u,
                            float v);

// Where each output pixel looks: the view offsets of its ray, rx for a column and ry for a row. The whole
// horizontal field of view spans the output's width.
struct ViewGrid {
  ViewGrid(float hFov, int32_t width, int32_t height)
      : tanHalf(tanF(hFov * 0.5f)),
        stepX(2.0f / static_cast<float>(width)),
        stepY(2.0f / static_cast<float>(height)),
        rowAspect((1.0f / static_cast<float>(width)) * static_cast<float>(height > 1 ? height : 1)) {}
  float rx(int32_t x) const { return ((static_cast<float>(x) + 0.5f) * stepX - 1.0f) * tanHalf; }
  float ry(int32_t y) const { return ((static_cast<float>(y) + 0.5f) * stepY - 1.0f) * tanHalf * rowAspect; }

  float tanHalf;
  float stepX;
  float stepY;
  float rowAspect;
};

// The normalised ray direction for the view offsets rx, ry; (0, 0, 1) when it has no length.
inline Vec3 rayDirection(const CameraBasis& camera, float rx, float ry) {
  const Vec3 d = camera.vFwd + camera.vRight * rx + camera.vUp * ry;
  const float len = std::sqrt(dot(d, d));
  return len > kShortestRay ? d * (1.0f / len) : Vec3{0.0f, 0.0f, 1.0f};
}

// Front-to-back accumulation of one translucent hit: the sample scaled by the slice's alpha, seen through
// what is already accumulated. True once the accumulated alpha reaches kOpaqueAlpha (the walk stops).
inline bool accumulateFrontToBack(Sample& acc, const Sample& s, float alpha) {
  const float inv = 1.0f - acc.a;
  acc.a = acc.a + s.a * alpha * inv;
  acc.r = acc.r + s.r * alpha * inv;
  acc.g = acc.g + s.g * alpha * inv;
  acc.b = acc.b + s.b * alpha * inv;
  return acc.a >= kOpaqueAlpha;
}

// True when the context's ray hits instance `index` at a solid (alpha >= 0.5), non-inset sample; the
// shaded sample, not yet scaled by the instance's alpha, is then stored in `out`.
bool hitInstance(const RayContext& context, int32_t index, Sample& out);

// Overwrites every float of `out` (inputs.width x inputs.height pixels) with the cast frame; a NaN is
// written as the canonical one (canonical_nan.h), as every caster writes it.
void castFrameCpu(const CastInputs& inputs, float* out);

}  // namespace stratova
