// The literal CPU ray caster: one ray per output pixel, tested against every slice in list order. It is
// the reference that every faster or GPU caster is compared with, float for float.
#pragma once

#include "raycast/cast_inputs.h"

namespace stratova {

struct Sample {
  float a = 0.0f;
  float r = 0.0f;
  float g = 0.0f;
  float b = 0.0f;
};

// Everything the hit test needs for the current pixel's ray; references only.
struct RayContext {
  const CloneInstance* instances = nullptr;
  Vec3 dir;     // unit ray direction
  Vec3 origin;  // camera position
  const float* srcPixels = nullptr;
  int32_t srcRowFloats = 0;
  int32_t srcW = 0;
  int32_t srcH = 0;
  const float* distField = nullptr;
};

// Bilinear sample of premultiplied pixels at (u, v) in the unit square, clamped to the edge pixels;
// transparent black outside the square or for NaN coordinates.
Sample sampleBilinearPremul(const float* pixels, int32_t rowFloats, int32_t width, int32_t height, float u,
                            float v);

// True when the context's ray hits instance `index` at a solid (alpha >= 0.5), non-inset sample; the
// shaded sample, not yet scaled by the instance's alpha, is then stored in `out`.
bool hitInstance(const RayContext& context, int32_t index, Sample& out);

// Overwrites every float of `out` (inputs.width x inputs.height pixels) with the cast frame.
void castFrameCpu(const CastInputs& inputs, float* out);

}  // namespace stratova
