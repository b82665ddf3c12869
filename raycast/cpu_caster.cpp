#include "raycast/cpu_caster.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace stratova {

Sample sampleBilinearPremul(const float* pixels, int32_t rowFloats, int32_t width, int32_t height, float u,
                            float v) {
  if (!(u >= 0.0f && u <= 1.0f && v >= 0.0f && v <= 1.0f)) return {};
  const float fx = static_cast<float>(width) * u - 0.5f;
  const float fy = static_cast<float>(height) * v - 0.5f;
  const float flx = std::floor(fx);
  const float fly = std::floor(fy);
  const float tx = fx - flx;
  const float ty = fy - fly;
  const int32_t x0 = static_cast<int32_t>(flx);
  const int32_t y0 = static_cast<int32_t>(fly);
  const int32_t cx0 = std::clamp(x0, 0, width - 1);
  const int32_t cx1 = std::clamp(x0 + 1, 0, width - 1);
  const int32_t cy0 = std::clamp(y0, 0, height - 1);
  const int32_t cy1 = std::clamp(y0 + 1, 0, height - 1);
  const float* r0 = pixels + static_cast<size_t>(cy0) * static_cast<size_t>(rowFloats);
  const float* r1 = pixels + static_cast<size_t>(cy1) * static_cast<size_t>(rowFloats);
  const float* p00 = r0 + 4 * cx0;
  const float* p10 = r0 + 4 * cx1;
  const float* p01 = r1 + 4 * cx0;
  const float* p11 = r1 + 4 * cx1;
  float result[4];
  for (int c = 0; c < 4; ++c) {
    const float top = p00[c] + (p10[c] - p00[c]) * tx;
    const float bottom = p01[c] + (p11[c] - p01[c]) * tx;
    result[c] = top + (bottom - top) * ty;
  }
  return {result[0], result[1], result[2], result[3]};
}

bool hitInstance(const RayContext& ctx, int32_t index, Sample& out) {
  const CloneInstance& inst = ctx.instances[index];
  const Vec3 u = inst.halfU;
  const Vec3 v = inst.halfV;
  const Vec3 n = cross(u, v);
  const float nd = dot(n, ctx.dir);
  if (std::fabs(nd) < 1e-8f) return false;
  const float t = dot(inst.center - ctx.origin, n) / nd;
  if (!(t > 0.0f)) return false;

  const Vec3 h = ctx.origin + ctx.dir * t - inst.center;
  const float uu = dot(u, u);
  const float vv = dot(v, v);
  const float uv = dot(u, v);
  if (uu < 1e-12f || vv < 1e-12f) return false;
  const float det = uu * vv - uv * uv;
  if (std::fabs(det) < 1e-12f) return false;
  const float da = dot(h, u);
  const float db = dot(h, v);
  const float invDet = 1.0f / det;
  const float a = (da * vv - db * uv) * invDet;
  const float b = (db * uu - da * uv) * invDet;
  if (!(a >= -1.0f && a <= 1.0f && b >= -1.0f && b <= 1.0f)) return false;

  const float su = inst.uv_u0 + (inst.uv_u1 - inst.uv_u0) * ((a + 1.0f) * 0.5f);
  const float sv = inst.uv_v0 + (inst.uv_v1 - inst.uv_v0) * ((b + 1.0f) * 0.5f);
  Sample s = sampleBilinearPremul(ctx.srcPixels, ctx.srcRowFloats, ctx.srcW, ctx.srcH, su, sv);
  if (s.a < 0.5f) return false;

  if (inst.insetPx > 0.0f && ctx.distField != nullptr) {
    // A solid sample means su, sv lie in [0, 1], so the products are finite.
    int32_t px = static_cast<int32_t>(su * static_cast<float>(ctx.srcW));
    int32_t py = static_cast<int32_t>(sv * static_cast<float>(ctx.srcH));
    px = std::min(std::max(px, 0), ctx.srcW - 1);
    py = std::min(std::max(py, 0), ctx.srcH - 1);
    if (inst.insetPx > ctx.distField[static_cast<size_t>(py) * static_cast<size_t>(ctx.srcW) + px])
      return false;
  }

  s.r = s.r * inst.brightness;
  s.g = s.g * inst.brightness;
  s.b = s.b * inst.brightness;
  out = s;
  return true;
}

namespace {

Sample castOpaque(const RayContext& ctx, int32_t count) {
  float bestT = kFarT;
  Sample result;
  for (int32_t k = 0; k < count; ++k) {
    // The cheap plane test rejects slices behind the camera or behind the best hit before the full test.
    const CloneInstance& inst = ctx.instances[k];
    const Vec3 n = cross(inst.halfU, inst.halfV);
    const float nd = dot(n, ctx.dir);
    if (std::fabs(nd) < 1e-8f) continue;
    const float t = dot(inst.center - ctx.origin, n) / nd;
    if (t <= 0.0f || t >= bestT) continue;
    Sample s;
    if (hitInstance(ctx, k, s)) {
      result = s;
      bestT = t;
    }
  }
  return result;
}

Sample castTranslucent(const RayContext& ctx, int32_t count) {
  Sample acc;
  for (int32_t k = count - 1; k >= 0; --k) {
    Sample s;
    if (!hitInstance(ctx, k, s)) continue;
    const float alpha = ctx.instances[k].alpha;
    const float inv = 1.0f - acc.a;
    acc.a = acc.a + s.a * alpha * inv;
    acc.r = acc.r + s.r * alpha * inv;
    acc.g = acc.g + s.g * alpha * inv;
    acc.b = acc.b + s.b * alpha * inv;
    if (acc.a >= kOpaqueAlpha) break;
  }
  return acc;
}

}  // namespace

void castFrameCpu(const CastInputs& in, float* out) {
  const int32_t width = in.width;
  const int32_t height = in.height;
  if (width < 1 || height < 1) return;
  std::memset(out, 0, static_cast<size_t>(width) * static_cast<size_t>(height) * 4 * sizeof(float));
  // Without source pixels nothing can be solid: the frame stays transparent.
  if (in.instanceCount < 1 || in.srcW < 1 || in.srcH < 1 || in.srcPixels == nullptr) return;

  const CameraBasis& cam = in.camera;
  const float tanHalf = tanF(cam.hFov * 0.5f);
  const bool translucent = in.instances[0].alpha < kOpaqueAlpha;
  const float stepX = 2.0f / static_cast<float>(width);
  const float stepY = 2.0f / static_cast<float>(height);
  const float rowAspect = (1.0f / static_cast<float>(width)) * static_cast<float>(std::max(height, 1));

  RayContext ctx;
  ctx.instances = in.instances;
  ctx.origin = cam.camPos;
  ctx.srcPixels = in.srcPixels;
  ctx.srcRowFloats = in.srcRowFloats;
  ctx.srcW = in.srcW;
  ctx.srcH = in.srcH;
  ctx.distField = in.distField;

  for (int32_t y = 0; y < height; ++y) {
    const float ry = ((static_cast<float>(y) + 0.5f) * stepY - 1.0f) * tanHalf * rowAspect;
    float* row = out + static_cast<size_t>(y) * static_cast<size_t>(width) * 4;
    for (int32_t x = 0; x < width; ++x) {
      const float rx = ((static_cast<float>(x) + 0.5f) * stepX - 1.0f) * tanHalf;
      Vec3 d = cam.vFwd + cam.vRight * rx + cam.vUp * ry;
      const float len = std::sqrt(dot(d, d));
      d = len > 1e-8f ? d * (1.0f / len) : Vec3{0.0f, 0.0f, 1.0f};
      ctx.dir = d;
      const Sample s =
          translucent ? castTranslucent(ctx, in.instanceCount) : castOpaque(ctx, in.instanceCount);
      row[4 * x + 0] = s.a;
      row[4 * x + 1] = s.r;
      row[4 * x + 2] = s.g;
      row[4 * x + 3] = s.b;
    }
  }
}

}  // namespace stratova
