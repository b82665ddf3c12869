// What a render takes from the host, converted exactly as the module converts it: the controls' values
// into RenderSettings, and a camera layer's transform and zoom into the camera. The module's host side
// reads them from the host's records; other front ends that evaluate a scene themselves convert through
// the same functions, so that a frame is the same bit for bit.
#pragma once

#include <array>
#include <cstdint>

#include "core/render_settings.h"

namespace stratova {

// The controls a render reads, in the host's own units: sliders as doubles (percent sliders in percent),
// angles as 16.16 fixed-point degrees, popups and checkboxes as integers.
struct HostControlValues {
  double positionX = 0, positionY = 0, positionZ = 0;
  int32_t rotationX = 0, rotationY = 0, rotationZ = 0;
  double scaleX = 0, scaleY = 0, scaleZ = 0;
  double depth = 0, sliceCount = 0;
  int32_t sliceMode = 0;
  int32_t tiltDirection = 0;
  double tiltAmount = 0;
  int32_t twist = 0;
  double backScale = 0;
  int32_t flipExtrude = 0;
  double bevelWidth = 0, bevelDepth = 0;
  int32_t bevelBottom = 0;
  double sideBrightness = 0, opacity = 0;
  int32_t compositeOnOriginal = 0;
};

// 2^-16: a fixed-point angle's unit in degrees.
inline constexpr float kFixedToFloat = 1.5258789e-05f;

// Values are taken as the host hands them over, without clamping: sliders narrowed to float (percent ones
// then times 0.01 in single precision), angles times 2^-16, checkboxes non-zero.
RenderSettings renderSettingsOf(const HostControlValues& values);

// A camera layer's layer-to-world rows (x axis, y axis, z axis, position) narrowed to float, unnormalised.
void setCameraRows(CameraBasis& camera, const std::array<std::array<double, 3>, 4>& rows);

// The field of view of a camera of the given zoom in a composition compW wide: 2 * atan(0.5 / zoom * compW).
float fieldOfViewForZoom(float zoom, int32_t compW);
// Whether a camera's zoom (narrowed to float) gives a field of view; otherwise the default one is kept.
inline bool zoomGivesFieldOfView(float zoom) {
  return zoom > 0.001f;
}

}  // namespace stratova
