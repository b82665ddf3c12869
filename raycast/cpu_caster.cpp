/*
 * Casts a frame on the CPU. castFrameCpu clears the buffer, picks the instantiation for the
 * source's pixel depth and casts every pixel's ray through the slices. One mode serves the whole
 * frame: nearest hit when the first slice is opaque, front-to-back accumulation otherwise.
 * hitInstanceAt intersects a slice's plane before shadeQuadHit samples it, and any NaN channel is
 * written as the canonical NaN.
 */
#include "raycast/cpu_caster.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "raycast/canonical_nan.h"

namespace stratova {

Sample sampleBilinearPremul(const float* pixels, int32_t rowFloats, int32_t width, int32_t height, float u,
                            float v) {
  // The negated test also turns away NaN coordinates, returning a default Sample.
  if (!(u >= 0.0f && u <= 1.0f && v >= 0.0f && v <= 1.0f)) return {};
  const SourceView view = floatSourceView(pixels, rowFloats, width, height);
  const BilinearTaps<PixelDepth::Float32> taps(SourceTexels<PixelDepth::Float32>(view), width, height, u, v);
  return {taps.channel(0), taps.channel(1), taps.channel(2), taps.channel(3)};
}

namespace {

template <PixelDepth Depth>
bool hitInstanceAt(const RayContext& ctx, int32_t index, Sample& out) {
  const CloneInstance& inst = ctx.instances[index];
  // This is the plane's normal; t solves origin + t·dir on the plane. For example, origin 0, dir
  // (0, 0, 1), centre (0, 0, 5) and n (0, 0, 1) give t = 5.
  const Vec3 n = cross(inst.halfU, inst.halfV);
  const float nd = dot(n, ctx.dir);
  if (std::fabs(nd) < kParallelDot) return false;
  const float t = dot(inst.center - ctx.origin, n) / nd;
  // Rejects hits behind or at the camera, and a NaN t.
  if (!(t > 0.0f)) return false;
  QuadAxes axes;
  if (!quadAxes(inst, axes)) return false;
  return shadeQuadHit<Depth>(ctx, inst, axes, t, out);
}

template <PixelDepth Depth>
Sample castOpaque(const RayContext& ctx, int32_t count) {
  float bestT = kFarT;
  Sample result;
  for (int32_t k = 0; k < count; ++k) {
    // The cheap plane test rejects slices behind the camera or behind the best hit before the full test.
    const CloneInstance& inst = ctx.instances[k];
    const Vec3 n = cross(inst.halfU, inst.halfV);
    const float nd = dot(n, ctx.dir);
    if (std::fabs(nd) < kParallelDot) continue;
    const float t = dot(inst.center - ctx.origin, n) / nd;
    // A tie keeps the earlier slice; a slice that passes here can still fail the full test, which
    // repeats this plane test.
    if (t <= 0.0f || t >= bestT) continue;
    Sample s;
    if (hitInstanceAt<Depth>(ctx, k, s)) {
      result = s;
      bestT = t;
    }
  }
  return result;
}

template <PixelDepth Depth>
Sample castTranslucent(const RayContext& ctx, int32_t count) {
  Sample acc;
  // Instances are sorted farthest first, so counting down walks front to back; the loop stops once
  // accumulateFrontToBack says so.
  for (int32_t k = count - 1; k >= 0; --k) {
    Sample s;
    if (!hitInstanceAt<Depth>(ctx, k, s)) continue;
    if (accumulateFrontToBack(acc, s, ctx.instances[k].alpha)) break;
  }
  return acc;
}

template <PixelDepth Depth>
void castRowsAt(const CastInputs& in, float* out) {
  const int32_t width = in.width;
  const CameraBasis& cam = in.camera;
  const ViewGrid grid(cam.hFov, width, in.height);
  // Reads instance 0, which castFrameCpu has already checked exists.
  const bool translucent = in.instances[0].alpha < kOpaqueAlpha;

  RayContext ctx = rayContextFor(in);

  for (int32_t y = 0; y < in.height; ++y) {
    const float ry = grid.ry(y);
    // The offset is formed in size_t so that large frames do not overflow int32_t.
    float* row = out + static_cast<size_t>(y) * static_cast<size_t>(width) * 4;
    for (int32_t x = 0; x < width; ++x) {
      ctx.dir = rayDirection(cam, grid.rx(x), ry);
      const Sample s = translucent ? castTranslucent<Depth>(ctx, in.instanceCount)
                                   : castOpaque<Depth>(ctx, in.instanceCount);
      row[4 * x + 0] = canonicalNaN(s.a);
      row[4 * x + 1] = canonicalNaN(s.r);
      row[4 * x + 2] = canonicalNaN(s.g);
      row[4 * x + 3] = canonicalNaN(s.b);
    }
  }
}

}  // namespace

bool hitInstance(const RayContext& ctx, int32_t index, Sample& out) {
  return withTexels(ctx.source, [&]<PixelDepth Depth>(const SourceTexels<Depth>&) {
    return hitInstanceAt<Depth>(ctx, index, out);
  });
}

void castFrameCpu(const CastInputs& in, float* out) {
  const int32_t width = in.width;
  const int32_t height = in.height;
  if (width < 1 || height < 1) return;
  std::memset(out, 0, static_cast<size_t>(width) * static_cast<size_t>(height) * 4 * sizeof(float));
  // Without source pixels nothing can be solid: the frame stays transparent.
  if (in.instanceCount < 1 || in.srcW < 1 || in.srcH < 1 || in.source.pixels == nullptr) return;
  withTexels(in.source, [&]<PixelDepth Depth>(const SourceTexels<Depth>&) { castRowsAt<Depth>(in, out); });
}

}  // namespace stratova
