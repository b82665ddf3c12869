#include "raycast/cpu_caster.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace stratova {

BilinearTaps::BilinearTaps(const float* pixels, int32_t rowFloats, int32_t width, int32_t height, float u,
                           float v) {
  const float fx = static_cast<float>(width) * u - 0.5f;
  const float fy = static_cast<float>(height) * v - 0.5f;
  const float flx = std::floor(fx);
  const float fly = std::floor(fy);
  tx = fx - flx;
  ty = fy - fly;
  const int32_t fx0 = static_cast<int32_t>(flx);
  const int32_t fy0 = static_cast<int32_t>(fly);
  const int32_t cx0 = std::clamp(fx0, 0, width - 1);
  const int32_t cx1 = std::clamp(fx0 + 1, 0, width - 1);
  const int32_t cy0 = std::clamp(fy0, 0, height - 1);
  const int32_t cy1 = std::clamp(fy0 + 1, 0, height - 1);
  const float* r0 = pixels + static_cast<size_t>(cy0) * static_cast<size_t>(rowFloats);
  const float* r1 = pixels + static_cast<size_t>(cy1) * static_cast<size_t>(rowFloats);
  p00 = r0 + 4 * cx0;
  p10 = r0 + 4 * cx1;
  p01 = r1 + 4 * cx0;
  p11 = r1 + 4 * cx1;
}

Sample sampleBilinearPremul(const float* pixels, int32_t rowFloats, int32_t width, int32_t height, float u,
                            float v) {
  if (!(u >= 0.0f && u <= 1.0f && v >= 0.0f && v <= 1.0f)) return {};
  const BilinearTaps taps(pixels, rowFloats, width, height, u, v);
  return {taps.channel(0), taps.channel(1), taps.channel(2), taps.channel(3)};
}

bool quadAxes(const CloneInstance& inst, QuadAxes& axes) {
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

bool shadeQuadHit(const RayContext& ctx, const CloneInstance& inst, const QuadAxes& axes, float t,
                  Sample& out) {
  // The hit's coordinates in the quad's own axes, also when they are not perpendicular.
  const Vec3 h = ctx.origin + ctx.dir * t - inst.center;
  const float da = dot(h, inst.halfU);
  const float db = dot(h, inst.halfV);
  const float a = (da * axes.vv - db * axes.uv) * axes.invDet;
  const float b = (db * axes.uu - da * axes.uv) * axes.invDet;
  if (!(a >= -1.0f && a <= 1.0f && b >= -1.0f && b <= 1.0f)) return false;

  const float su = inst.uv_u0 + (inst.uv_u1 - inst.uv_u0) * ((a + 1.0f) * 0.5f);
  const float sv = inst.uv_v0 + (inst.uv_v1 - inst.uv_v0) * ((b + 1.0f) * 0.5f);
  // The sample of sampleBilinearPremul, alpha first: most rejected samples need no colour.
  if (!(su >= 0.0f && su <= 1.0f && sv >= 0.0f && sv <= 1.0f)) return false;
  if (ctx.blockDistances != nullptr) {
    // The top-left tap: with su, sv in [0, 1] the tap positions lie in [-0.5, size - 0.5], where
    // truncation is the floor clamped to the image.
    const auto x0 = static_cast<int32_t>(static_cast<float>(ctx.srcW) * su - 0.5f);
    const auto y0 = static_cast<int32_t>(static_cast<float>(ctx.srcH) * sv - 0.5f);
    if (ctx.blockDistances[static_cast<size_t>(y0) * ctx.srcW + x0] != 0) return false;
  }
  const BilinearTaps taps(ctx.srcPixels, ctx.srcRowFloats, ctx.srcW, ctx.srcH, su, sv);
  Sample s;
  s.a = taps.channel(0);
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

  s.r = taps.channel(1) * inst.brightness;
  s.g = taps.channel(2) * inst.brightness;
  s.b = taps.channel(3) * inst.brightness;
  out = s;
  return true;
}

bool hitInstance(const RayContext& ctx, int32_t index, Sample& out) {
  const CloneInstance& inst = ctx.instances[index];
  const Vec3 n = cross(inst.halfU, inst.halfV);
  const float nd = dot(n, ctx.dir);
  if (std::fabs(nd) < 1e-8f) return false;
  const float t = dot(inst.center - ctx.origin, n) / nd;
  if (!(t > 0.0f)) return false;
  QuadAxes axes;
  if (!quadAxes(inst, axes)) return false;
  return shadeQuadHit(ctx, inst, axes, t, out);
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
    if (accumulateFrontToBack(acc, s, ctx.instances[k].alpha)) break;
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
  const ViewGrid grid(cam.hFov, width, height);
  const bool translucent = in.instances[0].alpha < kOpaqueAlpha;

  RayContext ctx = rayContextFor(in);

  for (int32_t y = 0; y < height; ++y) {
    const float ry = grid.ry(y);
    float* row = out + static_cast<size_t>(y) * static_cast<size_t>(width) * 4;
    for (int32_t x = 0; x < width; ++x) {
      ctx.dir = rayDirection(cam, grid.rx(x), ry);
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
