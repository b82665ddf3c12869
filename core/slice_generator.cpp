#include "core/slice_generator.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace stratova {

namespace {

// Unit directions of the card: the first two rows of Rz * Ry * Rx.
struct CardAxes {
  Vec3 u;
  Vec3 v;
};

CardAxes cardAxes(const RenderSettings& s) {
  const float x = s.rotationX * kDegToRad;
  const float y = s.rotationY * kDegToRad;
  const float z = s.rotationZ * kDegToRad;
  const float sX = sinF(x), cX = cosF(x);
  const float sY = sinF(y), cY = cosF(y);
  const float sZ = sinF(z), cZ = cosF(z);
  return {
      {cY * cZ, sX * sY * cZ - cX * sZ, cX * sY * cZ + sX * sZ},
      {cY * sZ, sX * sY * sZ + cX * cZ, cX * sY * sZ - sX * cZ},
  };
}

// The rounded bevel: how far a slice at distance z from a bevelled face is inset, and how bright it is.
struct BevelProfile {
  float maxInset = 0.0f;  // B, source pixels
  float invDepth = 0.0f;  // 1 / Bevel Depth
  float sideBrightness = 0.0f;

  float inset(float z) const {
    const float s = 1.0f - z * invDepth;
    if (!(s > 0.0f)) return 0.0f;
    const float m = std::min(s, 1.0f);
    return maxInset * (1.0f - std::sqrt(1.0f - m * m));
  }
  float shade(float z) const {
    return sideBrightness + (1.0f - sideBrightness) * (1.0f - std::min(z * invDepth, 1.0f));
  }
};

// Right-handed rotation of x about the unit axis n by the angle whose sine and cosine are given.
Vec3 rotateAbout(Vec3 n, Vec3 x, float sinT, float cosT) {
  const Vec3 c = cross(n, x);
  const float d = dot(n, x);
  const float k = 1.0f - cosT;
  return {x.x * cosT + c.x * sinT + n.x * d * k, x.y * cosT + c.y * sinT + n.y * d * k,
          x.z * cosT + c.z * sinT + n.z * d * k};
}

// Orders view depths largest first; a NaN depth sorts after every number, so the order stays strict
// and weak even for degenerate input.
bool fartherFirst(const CloneInstance& a, const CloneInstance& b) {
  const float lowest = -std::numeric_limits<float>::infinity();
  const float da = std::isnan(a.depth) ? lowest : a.depth;
  const float db = std::isnan(b.depth) ? lowest : b.depth;
  return da > db;
}

}  // namespace

int32_t sliceCountFor(const RenderSettings& s) {
  const float d = s.depth * s.scaleZ;
  if (!(d >= 0.5f)) return 1;  // also when D is not a number
  const float raw = s.sliceMode == SLICE_MODE_KEEP_COUNT ? std::trunc(s.sliceCount + 0.5f)
                                                         : std::ceil((d * s.sliceCount) * 0.01f);
  // Limited in float first, so that no out-of-range or NaN value is ever converted to an integer.
  if (raw > static_cast<float>(kMaxSlices)) return kMaxSlices;
  if (!(raw >= 2.0f)) return 2;
  return static_cast<int32_t>(raw);
}

void generateCloneInstances(Vec3 camPos, Vec3 vFwd, const RenderSettings& s, const SliceSizes& sizes,
                            CloneInstanceList& instances) {
  instances.clear();

  // 1. Preparation.
  const float depthScaled = s.depth * s.scaleZ;
  const Vec3 frontCenter{static_cast<float>(sizes.compW) * 0.5f + s.positionX,
                         static_cast<float>(sizes.compH) * 0.5f + s.positionY, s.positionZ};
  const float hw = sizes.layerW * 0.5f * s.scaleX;
  const float hh = sizes.layerH * 0.5f * s.scaleY;

  // 2. Card axes, in-plane directions and normal.
  const CardAxes axes = cardAxes(s);
  const Vec3 u0 = hw * axes.u;
  const Vec3 v0 = hh * axes.v;
  const Vec3 uHat = hw > 1e-6f ? (1.0f / hw) * u0 : Vec3{1.0f, 0.0f, 0.0f};
  const Vec3 vHat = hh > 1e-6f ? (1.0f / hh) * v0 : Vec3{0.0f, 1.0f, 0.0f};
  const Vec3 normalRaw = cross(u0, v0);
  const float normalLen = std::sqrt(dot(normalRaw, normalRaw));
  const Vec3 normal = normalLen > 1e-8f
                          ? Vec3{normalRaw.x / normalLen, normalRaw.y / normalLen, normalRaw.z / normalLen}
                          : Vec3{0.0f, 0.0f, 1.0f};

  // 3. Extrusion vector: the tilt leans the stack towards the in-plane direction at angle phi.
  const float phi = s.tiltDirection * kDegToRad;
  const float alpha = s.tiltAmount * kDegToRad;
  const float sinA = sinF(alpha), cosA = cosF(alpha);
  const float sinP = sinF(phi), cosP = cosF(phi);
  Vec3 dir{sinA * (cosP * uHat.x + sinP * vHat.x) + cosA * normal.x,
           sinA * (cosP * uHat.y + sinP * vHat.y) + cosA * normal.y,
           sinA * (cosP * uHat.z + sinP * vHat.z) + cosA * normal.z};
  if (s.flipExtrude) dir = -dir;
  const Vec3 extrusion = depthScaled * dir;

  // 4. Slice count.
  const int32_t count = sliceCountFor(s);

  // 5. Twist and bevel.
  const float twist = s.twist * kDegToRad;
  // The same test decides whether the frame has a distance field, so an inset only exists beside one.
  const bool bevelActive = bevelFieldWanted(s);
  BevelProfile bevel;
  if (bevelActive) {
    bevel.maxInset = static_cast<float>(std::min(sizes.srcW, sizes.srcH)) * (s.bevelWidth * 0.5f);
    bevel.invDepth = 1.0f / s.bevelDepth;
  }
  bevel.sideBrightness = s.sideBrightness;

  // 6. First pass: one placement per slice, back (j = 0) to front (j = count - 1).
  std::vector<SlicePlacement> placements;
  placements.reserve(static_cast<size_t>(count));
  for (int32_t j = 0; j < count; ++j) {
    const float t = count == 1 ? 1.0f : static_cast<float>(j) / static_cast<float>(count - 1);
    const float w = 1.0f - t;
    SlicePlacement p;
    p.center = frontCenter + w * extrusion;
    p.scale = (1.0f - s.backScale) * t + s.backScale;
    p.twistAngle = w * twist;
    const float zFront = w * depthScaled;
    const float zBack = t * depthScaled;
    if (bevelActive && s.bevelBottom) {
      p.insetPx = std::max(bevel.inset(zFront), bevel.inset(zBack));
      p.brightness = std::max(bevel.shade(zFront), bevel.shade(zBack));
    } else if (bevelActive) {
      p.insetPx = bevel.inset(zFront);
      p.brightness = bevel.shade(zFront);
    } else {
      p.insetPx = 0.0f;
      p.brightness = j == count - 1 ? 1.0f : s.sideBrightness;
    }
    if (j == 0) p.brightness = 1.0f;
    p.depth = dot(p.center - camPos, vFwd);
    placements.push_back(p);
  }

  // 7. Second pass: scale and twist the card's half-axes about the card normal.
  instances.reserve(static_cast<size_t>(count));
  for (const SlicePlacement& p : placements) {
    const float sinT = sinF(p.twistAngle), cosT = cosF(p.twistAngle);
    CloneInstance inst;
    inst.center = p.center;
    inst.halfU = rotateAbout(normal, p.scale * u0, sinT, cosT);
    inst.halfV = rotateAbout(normal, p.scale * v0, sinT, cosT);
    inst.depth = p.depth;
    inst.alpha = s.opacity;
    inst.brightness = p.brightness;
    inst.insetPx = p.insetPx;
    instances.push_back(inst);
  }

  // 8. Farthest first. A stable sort makes the order of equal depths the same on every platform.
  std::stable_sort(instances.begin(), instances.end(), fartherFirst);
}

}  // namespace stratova
