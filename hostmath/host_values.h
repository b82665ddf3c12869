// How the host keeps a control's value: sliders as doubles, angles as 16.16 fixed-point degrees, checkboxes
// and popups as integers. A keyframe track carries numbers (an angle in degrees); a render's records get
// them back in the host's own form.
#pragma once

#include <cmath>
#include <cstdint>

namespace stratova::hostmath {

enum class ValueKind { Slider, Angle, Checkbox, Popup };

// Degrees as the host stores an angle: to the nearest 1/65536, half away from zero.
inline int32_t fixedOfDegrees(double degrees) {
  return static_cast<int32_t>(std::lround(degrees * 65536.0));
}
inline double degreesOfFixed(int32_t fixed) {
  return fixed / 65536.0;
}
// A checkbox's or popup's number as the host stores it.
inline int32_t integerOfValue(double v) {
  return static_cast<int32_t>(std::lround(v));
}

// A value as a keyframe keeps it once the host has stored it: an angle to its 1/65536, a switch or choice
// to its whole number.
inline double storedValue(ValueKind kind, double v) {
  switch (kind) {
    case ValueKind::Angle:
      return degreesOfFixed(fixedOfDegrees(v));
    case ValueKind::Checkbox:
    case ValueKind::Popup:
      return integerOfValue(v);
    case ValueKind::Slider:
      break;
  }
  return v;
}

}  // namespace stratova::hostmath
