/*
 * Turns control values typed as text, in a --set flag or a scene file, into numbers in the host's
 * units, and a scene's control into a still or keyframed ControlSetting. controlValueOfText checks
 * text against each control kind's rules and throws a UsageError that names the valid range.
 * valueOf runs scene values through the same path and replaces the "--set " prefix with the file
 * position. controlSettingOf passes every keyframe through valueOf. findControl matches a scene
 * control to a declaration by exact name, or else suggests the nearest declared name.
 */
#include "scene/control_text.h"

#include <cmath>

#include "imageio/tool_errors.h"
#include "scene/decimal_text.h"
#include "scene/nearest_name.h"

namespace stratova::cli {

namespace {

// A control's value as a decimal number; a number too large for a double is out of the control's range.
double numberFor(const std::string& flag, const std::string& text, const std::string& range) {
  // parseDecimal tells apart three results. "1e400" gives OutOfRange, "abc" or "+5" gives
  // NotANumber, and NotANumber leaves the switch for the throw below it.
  double value = 0;
  switch (parseDecimal(text, value)) {
    case NumberText::Number:
      return value;
    case NumberText::OutOfRange:
      throw UsageError(flag + ": " + text + " is out of range; " + range);
    case NumberText::NotANumber:
      break;
  }
  throw UsageError(flag + ": '" + text + "' is not a decimal number; " + range);
}

}  // namespace

std::string rangeOf(const ControlDeclaration& c) {
  switch (c.kind) {
    case ControlKind::Slider:
      // For validMin -10000 and validMax 10000 this gives "-10000 to 10000", with ten significant
      // digits at most.
      return shownDecimal(c.validMin) + " to " + shownDecimal(c.validMax);
    case ControlKind::Angle:
      // This fixed text matches kAngleLimit, the limit that controlValueOfText enforces.
      return "-32767 to 32767";
    case ControlKind::Checkbox:
      return "on or off";
    case ControlKind::Popup: {
      std::string r;
      for (size_t i = 0; i < c.choices.size(); ++i)
        r += (i ? ", " : "") + std::to_string(i + 1) + " \"" + c.choices[i] + "\"";
      return r;
    }
    // Layer, Button and GroupHeading take no value.
    default:
      return "-";
  }
}

double controlValueOfText(const ControlDeclaration& c, const std::string& text) {
  // Every message starts "--set Name:". valueOf strips that prefix for values read from a scene
  // file.
  const std::string flag = "--set " + c.name;
  const std::string range = c.name + " takes " + rangeOf(c);
  switch (c.kind) {
    case ControlKind::Slider: {
      const double v = numberFor(flag, text, range);
      // Both bounds are inclusive, so a value equal to validMin or validMax is accepted.
      if (v < c.validMin || v > c.validMax)
        throw UsageError(flag + ": " + text + " is out of range; " + range);
      return v;
    }
    case ControlKind::Angle: {
      const double v = numberFor(flag, text, range);
      // The limit is checked in degrees, before conversion to the stored form: 32767 passes and
      // 32767.5 is refused.
      if (std::fabs(v) > kAngleLimit) throw UsageError(flag + ": " + text + " is out of range; " + range);
      return hostmath::storedValue(hostmath::ValueKind::Angle, v);
    }
    case ControlKind::Checkbox:
      // Matching is exact and case-sensitive, so "On" and "yes" are refused.
      if (text == "on" || text == "true" || text == "1") return 1;
      if (text == "off" || text == "false" || text == "0") return 0;
      throw UsageError(flag + ": '" + text + "' is not on or off (on, off, true, false, 1 or 0)");
    case ControlKind::Popup:
      for (size_t i = 0; i < c.choices.size(); ++i)
        if (text == c.choices[i] || text == std::to_string(i + 1)) return static_cast<double>(i + 1);
      throw UsageError(flag + ": '" + text + "' is not a choice; " + range);
    case ControlKind::Layer:
      throw UsageError(flag + ": the source layer is set by the SOURCE argument or the scene's \"source\"");
    case ControlKind::Button:
      throw UsageError(flag + ": " + c.name + " is a button; the tools cannot press it");
    // Group headings, and any kind not listed above, fall through to the throw after the switch.
    case ControlKind::GroupHeading:
      break;
  }
  throw UsageError(flag + ": " + c.name + " is the heading of a group of controls, not a control");
}

// Layer, Button, GroupHeading and Slider are all kept as Slider values.
hostmath::ValueKind valueKindOf(ControlKind kind) {
  switch (kind) {
    case ControlKind::Angle:
      return hostmath::ValueKind::Angle;
    case ControlKind::Checkbox:
      return hostmath::ValueKind::Checkbox;
    case ControlKind::Popup:
      return hostmath::ValueKind::Popup;
    default:
      return hostmath::ValueKind::Slider;
  }
}

namespace {

// A value of the scene's through the same parser as --set, so a scene file and the flag accept the same
// values; errors from the file name the file, line and column instead of the flag.
double valueOf(const ControlDeclaration& declared, const SceneControl& control, const std::string& text,
               const std::string& where) {
  try {
    return controlValueOfText(declared, text);
  } catch (const UsageError& e) {
    // A value from --set already carries its flag prefix, so it is rethrown unchanged.
    if (control.where == "--set") throw;
    std::string message = e.what();
    // Six characters are "--set ", so "--set Size: 5 is out of range; ..." becomes
    // "scene.json:3:12: Size: 5 is out of range; ...".
    if (message.rfind("--set ", 0) == 0) message = message.substr(6);
    throw UsageError(where + ": " + message);
  }
}

}  // namespace

ControlSetting controlSettingOf(const ControlDeclaration& declared, const SceneControl& control,
                                const std::function<double(long frame)>& frameTime) {
  ControlSetting setting;
  // Without keyframes only `still` is set, and the track stays empty.
  if (control.value.keys.empty()) {
    setting.still = valueOf(declared, control, control.value.still, control.where);
    return setting;
  }
  // Each keyframe's value goes through the control's own checks; switches and choices hold until their
  // next keyframe. The still value is the last keyframe's, as setting each in turn leaves it.
  const bool discrete = declared.kind == ControlKind::Checkbox || declared.kind == ControlKind::Popup;
  for (const SceneKey<std::string>& key : control.value.keys) {
    setting.still = valueOf(declared, control, key.value, key.where);
    // Keys are placed at frameTime's seconds. Checkboxes and popups replace the scene's outgoing
    // side with a hold, so their value jumps at the next key instead of easing.
    setting.keys.set(frameTime(key.frame), setting.still, key.in,
                     discrete ? hostmath::KeySide::hold() : key.out);
  }
  return setting;
}

const ControlDeclaration* findControl(const std::vector<ControlDeclaration>& declared,
                                      const SceneControl& control) {
  // An empty name reports the value that was given: for a keyed control that is the first key's
  // value, and the error gives that key's position.
  if (control.name.empty()) {
    // As "--set =value" is told: the value names no control.
    const bool keyed = !control.value.keys.empty();
    const std::string message =
        "--set: '=" + (keyed ? control.value.keys.front().value : control.value.still) +
        "' names no control; expected \"Name=value\"";
    if (control.where == "--set") throw UsageError(message);
    throw UsageError((keyed ? control.value.keys.front().where : control.where) + ": " + message);
  }
  // Only the first control with this name is ever found.
  for (const ControlDeclaration& c : declared)
    if (c.name == control.name) return &c;
  std::vector<std::string> names;
  // Controls with empty names are left out of the suggestions.
  for (const ControlDeclaration& c : declared)
    if (!c.name.empty()) names.push_back(c.name);
  // When nearestName returns nothing close, the message points to the listing command instead.
  const std::string near = nearestName(control.name, names);
  const std::string prefix = control.where == "--set" ? "--set" : control.where;
  throw UsageError(prefix + ": unknown control '" + shownName(control.name) + "'" +
                   (near.empty() ? " (stratova controls lists them)" : " (did you mean '" + near + "'?)"));
}

}  // namespace stratova::cli
