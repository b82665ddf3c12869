// Double-precision vectors for the fast caster's conservative bounds (never for a result's floats).
#pragma once

#include <cmath>

#include "core/float_math.h"

namespace stratova {

// Plain components, zero unless given, with no invariant tying them together, so any value,
// including non-finite ones, can be held and carried through the operations below.
struct Vec3d {
  double x = 0, y = 0, z = 0;
};

inline Vec3d toDouble(Vec3 v) {
  return {v.x, v.y, v.z};
}
inline Vec3d operator+(Vec3d a, Vec3d b) {
  return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline Vec3d operator-(Vec3d a, Vec3d b) {
  return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline Vec3d operator*(Vec3d a, double s) {
  return {a.x * s, a.y * s, a.z * s};
}
inline double dotD(Vec3d a, Vec3d b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline double lengthD(Vec3d a) {
  return std::sqrt(dotD(a, a));
}
// The 1-norm, never smaller than lengthD, so it serves as a cheap upper bound on a vector's length
// without a square root.
inline double sumOfMagnitudes(Vec3d a) {
  return std::fabs(a.x) + std::fabs(a.y) + std::fabs(a.z);
}
// Right-handed cross product, e.g. crossD({1, 0, 0}, {0, 1, 0}) = {0, 0, 1}.
inline Vec3d crossD(Vec3d a, Vec3d b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

}  // namespace stratova
