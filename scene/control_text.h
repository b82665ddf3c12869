// The effect's controls as a scene sets them, free of the host's records: a control's declaration (as the
// module declared it), its value from text in the units it shows, and a scene's setting of it, still or
// keyframed, in the host's units. The simulated host's project and the page's WebAssembly build both set
// controls through these.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "hostmath/host_values.h"
#include "hostmath/keyframes.h"
#include "scene/scene.h"

namespace stratova::cli {

// Angles are 16.16 fixed point: their magnitude stays below 32768 degrees.
inline constexpr double kAngleLimit = 32767.0;

enum class ControlKind { Slider, Angle, Checkbox, Popup, Layer, Button, GroupHeading };

struct ControlDeclaration {
  std::string name;
  ControlKind kind = ControlKind::Slider;
  double validMin = 0, validMax = 0;  // sliders
  std::vector<std::string> choices;   // popups: choice 1 first
};

// "-10000 to 10000", "on or off", "1 \"Keep Density (vary count)\", 2 ...", or "-" for what takes no value.
std::string rangeOf(const ControlDeclaration& control);

// The value `text` gives the control, in the host's units as it stores them: a slider's number, an angle's
// degrees (to the host's 1/65536), 0 or 1 for a checkbox ("on", "off", "true", "false", "1", "0"), a popup's
// choice number (from its text or number). Throws UsageError "--set Name: ..." naming the valid range for a
// value that is not one, and for a control that takes no value.
double controlValueOfText(const ControlDeclaration& control, const std::string& text);

// The kind of number a control's value is kept as.
hostmath::ValueKind valueKindOf(ControlKind kind);

// A control's value as a scene sets it, in the host's units as controlValueOfText gives them: still, or
// keyframed at composition times (switches and choices hold until their next keyframe).
struct ControlSetting {
  double still = 0;
  hostmath::Track<double> keys;
};

// The setting `control` makes of `declared`; `frameTime` gives a composition frame's time in seconds. Errors
// in a scene file's values name the file, line and column instead of --set.
ControlSetting controlSettingOf(const ControlDeclaration& declared, const SceneControl& control,
                                const std::function<double(long frame)>& frameTime);

// The first control of that exact name among `declared`, which are in declaration order with the groups'
// headings and ends; an unknown name is a UsageError naming the nearest declared name, said of --set or of
// the scene file's position.
const ControlDeclaration* findControl(const std::vector<ControlDeclaration>& declared,
                                      const SceneControl& control);

}  // namespace stratova::cli
