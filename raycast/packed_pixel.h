// Whole-pixel arithmetic for the fast caster: the four channels of a sample (A, R, G, B, the layout of
// source and cast buffer pixels) as one vector of four floats. Every lane rounds exactly as the scalar
// operation on that channel does, so the results are the literal caster's floats, in fewer instructions.
//
// On x86-64 the vector is an SSE register handled with the SSE intrinsics, which GCC, Clang, clang-cl and
// MSVC all compile (SSE2 is part of every x86-64 processor); elsewhere GCC's and Clang's vector extension
// does the same. Each operation is one IEEE single-precision add, subtract or multiply per lane, never
// fused, whichever way it is written.
#pragma once

#include <cstring>

#include "raycast/canonical_nan.h"
#include "raycast/quad_hit.h"

#if defined(__x86_64__) || defined(_M_X64) || defined(__i386__) || defined(_M_IX86)
#include <emmintrin.h>
#define STRATOVA_PIXEL4_SSE 1
#endif

#if defined(__GNUC__) || defined(__clang__)
#define STRATOVA_ALWAYS_INLINE [[gnu::always_inline]] inline
#elif defined(_MSC_VER)
#define STRATOVA_ALWAYS_INLINE __forceinline
#else
#define STRATOVA_ALWAYS_INLINE inline
#endif

namespace stratova {

struct Pixel4 {
#if defined(STRATOVA_PIXEL4_SSE)
  __m128 lanes;
#else
  typedef float Lanes __attribute__((vector_size(16)));
  Lanes lanes;
#endif
};

#if defined(STRATOVA_PIXEL4_SSE)

inline Pixel4 loadPixel(const float* p) {
  return {_mm_loadu_ps(p)};
}
inline void storePixel(float* p, Pixel4 v) {
  _mm_storeu_ps(p, v.lanes);
}
inline Pixel4 operator+(Pixel4 a, Pixel4 b) {
  return {_mm_add_ps(a.lanes, b.lanes)};
}
inline Pixel4 operator-(Pixel4 a, Pixel4 b) {
  return {_mm_sub_ps(a.lanes, b.lanes)};
}
inline Pixel4 operator*(Pixel4 a, float s) {
  return {_mm_mul_ps(a.lanes, _mm_set1_ps(s))};
}
// The first lane (A).
inline float alphaOf(Pixel4 v) {
  return _mm_cvtss_f32(v.lanes);
}
// v with every NaN lane made the canonical NaN (canonical_nan.h), the other lanes as they are.
inline Pixel4 canonicalNaNs(Pixel4 v) {
  const __m128 number = _mm_cmpord_ps(v.lanes, v.lanes);
  const __m128 canonical = _mm_castsi128_ps(_mm_set1_epi32(static_cast<int>(kCanonicalNaNBits)));
  return {_mm_or_ps(_mm_and_ps(number, v.lanes), _mm_andnot_ps(number, canonical))};
}
// v with its first lane taken from a.
inline Pixel4 withAlphaOf(Pixel4 v, Pixel4 a) {
  return {_mm_move_ss(v.lanes, a.lanes)};
}

#else

inline Pixel4 loadPixel(const float* p) {
  Pixel4 v;
  std::memcpy(&v.lanes, p, sizeof(v.lanes));
  return v;
}
inline void storePixel(float* p, Pixel4 v) {
  std::memcpy(p, &v.lanes, sizeof(v.lanes));
}
inline Pixel4 operator+(Pixel4 a, Pixel4 b) {
  return {a.lanes + b.lanes};
}
inline Pixel4 operator-(Pixel4 a, Pixel4 b) {
  return {a.lanes - b.lanes};
}
inline Pixel4 operator*(Pixel4 a, float s) {
  return {a.lanes * s};
}
inline float alphaOf(Pixel4 v) {
  return v.lanes[0];
}
inline Pixel4 canonicalNaNs(Pixel4 v) {
  for (int c = 0; c < 4; ++c) v.lanes[c] = canonicalNaN(v.lanes[c]);
  return v;
}
inline Pixel4 withAlphaOf(Pixel4 v, Pixel4 a) {
  v.lanes[0] = a.lanes[0];
  return v;
}

#endif

// Pixel x of a source row as a whole pixel: float pixels loaded as they lie, 8-bit and 16-bit ones
// channel by channel through their tables.
template <PixelDepth Depth>
STRATOVA_ALWAYS_INLINE Pixel4 loadTexel(const SourceTexels<Depth>& texels, const unsigned char* row,
                                        int32_t x) {
  if constexpr (Depth == PixelDepth::Float32) {
    return loadPixel(reinterpret_cast<const float*>(row) + 4 * static_cast<size_t>(x));
  } else {
    const float p[4] = {texels.channel(row, x, 0), texels.channel(row, x, 1), texels.channel(row, x, 2),
                        texels.channel(row, x, 3)};
    return loadPixel(p);
  }
}

// shadeQuadHit, interpolating all four channels at once. A sample inside the bevel inset is rejected
// before it is read, which rejects the same samples: shadeQuadHit rejects it either way.
template <PixelDepth Depth>
STRATOVA_ALWAYS_INLINE bool shadeQuadHitPacked(const RayContext& ctx, const CloneInstance& inst,
                                               const QuadAxes& axes, float t, Pixel4& out) {
  float su, sv;
  if (!quadSourcePosition(ctx, inst, axes, t, su, sv)) return false;
  if (insideInset(ctx, inst, su, sv)) return false;
  const BilinearTaps<Depth> taps(SourceTexels<Depth>(ctx.source), ctx.srcW, ctx.srcH, su, sv);
  // Through tables, alpha alone first (the same floats as lane A below): most rejected samples then cost
  // four look-ups instead of sixteen.
  if constexpr (Depth != PixelDepth::Float32)
    if (taps.channel(0) < 0.5f) return false;
  const Pixel4 p00 = loadTexel(taps.texels, taps.r0, taps.x0), p10 = loadTexel(taps.texels, taps.r0, taps.x1);
  const Pixel4 p01 = loadTexel(taps.texels, taps.r1, taps.x0), p11 = loadTexel(taps.texels, taps.r1, taps.x1);
  const Pixel4 top = p00 + (p10 - p00) * taps.tx;
  const Pixel4 bottom = p01 + (p11 - p01) * taps.tx;
  const Pixel4 s = top + (bottom - top) * taps.ty;
  if (alphaOf(s) < 0.5f) return false;
  out = withAlphaOf(s * inst.brightness, s);  // alpha is not shaded
  return true;
}

// accumulateFrontToBack on whole pixels.
inline bool accumulateFrontToBackPacked(Pixel4& acc, Pixel4 s, float alpha) {
  const float inv = 1.0f - alphaOf(acc);
  acc = acc + s * alpha * inv;
  return alphaOf(acc) >= kOpaqueAlpha;
}

}  // namespace stratova
