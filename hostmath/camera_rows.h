// A camera layer's layer-to-world rows as the host derives them from a position and a point of interest.
#pragma once

#include <array>

namespace stratova::hostmath {

using Vec3d = std::array<double, 3>;
// Rows of a layer-to-world transform: the x axis, the y axis, the z axis and the position.
using CameraRows = std::array<Vec3d, 4>;

// z towards the point of interest ((0, 0, 1) when both are one point), x = normalize((0, 1, 0) x z) (or
// (1, 0, 0) when that is degenerate), y = z x x.
CameraRows aimedCameraRows(Vec3d position, Vec3d pointOfInterest);

}  // namespace stratova::hostmath
