// Single-precision helpers shared by every numerical piece of the module.
//
// The trigonometric functions are evaluated in double precision and rounded once to float: the
// float versions of the C library are not correctly rounded on every platform, and a frame must come
// out identical, down to the bit, on every machine and compiler that renders it.
#pragma once

#include <cmath>

namespace stratova {

inline float sinF(float x) {
  return static_cast<float>(std::sin(static_cast<double>(x)));
}
inline float cosF(float x) {
  return static_cast<float>(std::cos(static_cast<double>(x)));
}
inline float tanF(float x) {
  return static_cast<float>(std::tan(static_cast<double>(x)));
}
inline float atanF(float x) {
  return static_cast<float>(std::atan(static_cast<double>(x)));
}

// Degrees to radians, with pi/180 as this exact single-precision constant.
inline constexpr float kDegToRad = 0.017453294f;

// A three-float vector. Every operation is written out component by component, left to right, so
// that the order of the single-precision operations is the one the formulas state.
struct Vec3 {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
};

inline Vec3 operator+(Vec3 a, Vec3 b) {
  return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline Vec3 operator-(Vec3 a, Vec3 b) {
  return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline Vec3 operator-(Vec3 a) {
  return {-a.x, -a.y, -a.z};
}
inline Vec3 operator*(Vec3 a, float s) {
  return {a.x * s, a.y * s, a.z * s};
}
inline Vec3 operator*(float s, Vec3 a) {
  return {s * a.x, s * a.y, s * a.z};
}
inline bool operator==(Vec3 a, Vec3 b) {
  return a.x == b.x && a.y == b.y && a.z == b.z;
}

inline float dot(Vec3 a, Vec3 b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}

inline Vec3 cross(Vec3 a, Vec3 b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

}  // namespace stratova
