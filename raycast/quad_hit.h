// The hit test every CPU caster shares, defined here so that each can inline it: where a ray meets a
// quad, the bilinear sample there, and whether it is solid and outside the bevel inset. Being the same
// code, it gives every caster the same floats.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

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
  SourceView source;
  int32_t srcW = 0;
  int32_t srcH = 0;
  const float* distField = nullptr;
  // Optional, one byte per source pixel (SolidBlockDistances): non-zero only where a bilinear sample whose
  // top-left tap is that pixel cannot reach alpha 0.5. Lets a caster skip reading the source there; results
  // are the same.
  const uint8_t* blockDistances = nullptr;
};

// A context for the rays of a frame cast from `in`: everything but the direction, which each pixel sets.
inline RayContext rayContextFor(const CastInputs& in) {
  RayContext ctx;
  ctx.instances = in.instances;
  ctx.origin = in.camera.camPos;
  ctx.source = in.source;
  ctx.srcW = in.srcW;
  ctx.srcH = in.srcH;
  ctx.distField = in.distField;
  return ctx;
}

// The four pixels and weights of a bilinear sample at (u, v) in the unit square (both in [0, 1]), clamped
// to the edge pixels; the weights keep the unclamped positions. The pixels are read through the texels of
// the source's depth.
template <PixelDepth Depth>
struct BilinearTaps {
  BilinearTaps(const SourceTexels<Depth>& source, int32_t width, int32_t height, float u, float v)
      : texels(source) {
    const float fx = static_cast<float>(width) * u - 0.5f;
    const float fy = static_cast<float>(height) * v - 0.5f;
    // With u, v in [0, 1] the positions lie in [-0.5, size - 0.5]: truncation, one lower where it rounded
    // up, is the floor, and only the lower tap of -1 needs clamping.
    int32_t ix = static_cast<int32_t>(fx);
    int32_t iy = static_cast<int32_t>(fy);
    ix -= static_cast<float>(ix) > fx;
    iy -= static_cast<float>(iy) > fy;
    tx = fx - static_cast<float>(ix);
    ty = fy - static_cast<float>(iy);
    r0 = texels.row(std::max(iy, 0));
    r1 = texels.row(std::min(iy + 1, height - 1));
    x0 = std::max(ix, 0);
    x1 = std::min(ix + 1, width - 1);
  }

  // Channel c (0 = A) interpolated: along x on both rows, then along y.
  float channel(int c) const {
    const float p00 = texels.channel(r0, x0, c), p10 = texels.channel(r0, x1, c);
    const float p01 = texels.channel(r1, x0, c), p11 = texels.channel(r1, x1, c);
    const float top = p00 + (p10 - p00) * tx;
    const float bottom = p01 + (p11 - p01) * tx;
    return top + (bottom - top) * ty;
  }

  SourceTexels<Depth> texels;
  const unsigned char* r0;  // the rows and columns of the four taps
  const unsigned char* r1;
  int32_t x0;
  int32_t x1;
  float tx;
  float ty;
};

// The per-instance constants of the hit test: the half-axes' Gram matrix and its inverse determinant.
struct QuadAxes {
  float uu = 0.0f;
  float vv = 0.0f;
  float uv = 0.0f;
  float invDet = 0.0f;
};

// False for a quad that is never hit: a half-axis shorter than 1e-6 or parallel half-axes.
inline bool quadAxes(const CloneInstance& inst, QuadAxes& axes) {
  const Vec3 u = inst.halfU;
  const Vec3 v = inst.halfV;
  axes.uu = dot(u, u);
  axes.vv = dot(v, v);
  axes.uv = dot(u, v);
  if (axes.uu < 1e-12f || axes.vv < 1e-12f) return false;
  const float det = axes.uu * axes.vv - axes.uv * axes.uv;
  if (std::fabs(det) < 1e-12f) return false;
  axes.invDet = 1.0f / det;
  return true;
}

// The first part of the hit test after the ray's distance t to the quad's plane is known: where the hit
// lies in the quad's source rectangle, (su, sv), if it lies inside the quad and its sample may be solid.
inline bool quadSourcePosition(const RayContext& ctx, const CloneInstance& inst, const QuadAxes& axes,
                               float t, float& su, float& sv) {
  // The hit's coordinates in the quad's own axes, also when they are not perpendicular.
  const Vec3 h = ctx.origin + ctx.dir * t - inst.center;
  const float da = dot(h, inst.halfU);
  const float db = dot(h, inst.halfV);
  const float a = (da * axes.vv - db * axes.uv) * axes.invDet;
  const float b = (db * axes.uu - da * axes.uv) * axes.invDet;
  if (!(a >= -1.0f && a <= 1.0f && b >= -1.0f && b <= 1.0f)) return false;

  su = inst.uv_u0 + (inst.uv_u1 - inst.uv_u0) * ((a + 1.0f) * 0.5f);
  sv = inst.uv_v0 + (inst.uv_v1 - inst.uv_v0) * ((b + 1.0f) * 0.5f);
  // The sample of sampleBilinearPremul is transparent outside the source.
  if (!(su >= 0.0f && su <= 1.0f && sv >= 0.0f && sv <= 1.0f)) return false;
  if (ctx.blockDistances != nullptr) {
    // The top-left tap: with su, sv in [0, 1] the tap positions lie in [-0.5, size - 0.5], where
    // truncation is the floor clamped to the image.
    const auto x0 = static_cast<int32_t>(static_cast<float>(ctx.srcW) * su - 0.5f);
    const auto y0 = static_cast<int32_t>(static_cast<float>(ctx.srcH) * sv - 0.5f);
    if (ctx.blockDistances[static_cast<size_t>(y0) * ctx.srcW + x0] != 0) return false;
  }
  return true;
}

// Whether a solid sample at (su, sv) lies within the slice's bevel inset, where the slice shows nothing.
inline bool insideInset(const RayContext& ctx, const CloneInstance& inst, float su, float sv) {
  if (!(inst.insetPx > 0.0f) || ctx.distField == nullptr) return false;
  // su, sv lie in [0, 1] (quadSourcePosition checks them), so the products are finite.
  int32_t px = static_cast<int32_t>(su * static_cast<float>(ctx.srcW));
  int32_t py = static_cast<int32_t>(sv * static_cast<float>(ctx.srcH));
  px = std::min(std::max(px, 0), ctx.srcW - 1);
  py = std::min(std::max(py, 0), ctx.srcH - 1);
  return inst.insetPx > ctx.distField[static_cast<size_t>(py) * static_cast<size_t>(ctx.srcW) + px];
}

// The rest of the hit test after the ray's distance t to the quad's plane is known: inside the quad, a
// solid sample, outside the bevel inset. The sample, alpha first: most rejected samples need no colour.
// ctx.source has pixels of the given depth.
template <PixelDepth Depth>
inline bool shadeQuadHit(const RayContext& ctx, const CloneInstance& inst, const QuadAxes& axes, float t,
                         Sample& out) {
  float su, sv;
  if (!quadSourcePosition(ctx, inst, axes, t, su, sv)) return false;
  const BilinearTaps<Depth> taps(SourceTexels<Depth>(ctx.source), ctx.srcW, ctx.srcH, su, sv);
  Sample s;
  s.a = taps.channel(0);
  if (s.a < 0.5f) return false;
  if (insideInset(ctx, inst, su, sv)) return false;
  s.r = taps.channel(1) * inst.brightness;
  s.g = taps.channel(2) * inst.brightness;
  s.b = taps.channel(3) * inst.brightness;
  out = s;
  return true;
}

}  // namespace stratova
