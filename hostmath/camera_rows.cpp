/*
 * Builds an aimed camera's layer-to-world rows in double precision: the normalized aim as z, up
 * crossed with z as x, and z crossed with x as y.
 */
#include "hostmath/camera_rows.h"

#include <cmath>

namespace stratova::hostmath {

namespace {
Vec3d crossD(Vec3d a, Vec3d b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double lengthD(Vec3d a) {
  return std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
}
Vec3d scaledD(Vec3d a, double s) {
  return {a[0] * s, a[1] * s, a[2] * s};
}
}  // namespace

CameraRows aimedCameraRows(Vec3d position, Vec3d pointOfInterest) {
  Vec3d z{pointOfInterest[0] - position[0], pointOfInterest[1] - position[1],
          pointOfInterest[2] - position[2]};
  const double zl = lengthD(z);
  z = zl > 0 ? scaledD(z, 1.0 / zl) : Vec3d{0, 0, 1};
  Vec3d x = crossD({0, 1, 0}, z);
  const double xl = lengthD(x);
  // The 1e-12 cutoff catches aiming straight up or down, where z is parallel to (0, 1, 0). y then
  // needs no normalizing, as z and x are orthogonal unit vectors.
  x = xl > 1e-12 ? scaledD(x, 1.0 / xl) : Vec3d{1, 0, 0};
  return {x, crossD(z, x), z, position};
}

}  // namespace stratova::hostmath
