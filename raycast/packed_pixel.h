// Whole-pixel arithmetic for the fast caster: the four channels of a sample (A, R, G, B, the layout of
// source and cast buffer pixels) as one vector of four floats. Every lane rounds exactly as the scalar
// operation on that channel does, so the results are the literal caster's floats, in fewer instructions.
#pragma once

#include <cstring>

#include "raycast/quad_hit.h"

namespace stratova {

typedef float Pixel4 __attribute__((vector_size(16)));

inline Pixel4 loadPixel(const float* p) {
  Pixel4 v;
  std::memcpy(&v, p, sizeof(v));
  return v;
}

inline void storePixel(float* p, Pixel4 v) {
  std::memcpy(p, &v, sizeof(v));
}

// shadeQuadHit, interpolating all four channels at once.
[[gnu::always_inline]] inline bool shadeQuadHitPacked(const RayContext& ctx, const CloneInstance& inst,
                                                      const QuadAxes& axes, float t, Pixel4& out) {
  float su, sv;
  if (!quadSourcePosition(ctx, inst, axes, t, su, sv)) return false;
  const BilinearTaps taps(ctx.srcPixels, ctx.srcRowFloats, ctx.srcW, ctx.srcH, su, sv);
  const Pixel4 p00 = loadPixel(taps.p00), p10 = loadPixel(taps.p10);
  const Pixel4 p01 = loadPixel(taps.p01), p11 = loadPixel(taps.p11);
  const Pixel4 top = p00 + (p10 - p00) * taps.tx;
  const Pixel4 bottom = p01 + (p11 - p01) * taps.tx;
  const Pixel4 s = top + (bottom - top) * taps.ty;
  if (s[0] < 0.5f) return false;
  if (insideInset(ctx, inst, su, sv)) return false;
  out = s * inst.brightness;
  out[0] = s[0];  // alpha is not shaded
  return true;
}

// accumulateFrontToBack on whole pixels.
inline bool accumulateFrontToBackPacked(Pixel4& acc, Pixel4 s, float alpha) {
  const float inv = 1.0f - acc[0];
  acc = acc + s * alpha * inv;
  return acc[0] >= kOpaqueAlpha;
}

}  // namespace stratova
