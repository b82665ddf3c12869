/*
 * Connects the simulated host's parameter records to the scene text layer. declarationOf reduces a
 * PF_ParamDef to a ControlDeclaration. applySetting parses one "Name=value", checks it through
 * controlValueOfText and stores it with setStoredValue. listControls prints a table of every
 * parameter after index 0, with group headings, defaults, ranges and guide text from controlGuide
 * where the guide knows the name.
 */
#include "scene/control_values.h"

#include <iomanip>
#include <sstream>
#include <vector>

#include "imageio/tool_errors.h"
#include "scene/control_guide.h"
#include "scene/decimal_text.h"
#include "scene/nearest_name.h"

namespace stratova::cli {

namespace {

// Words wrapped into lines of at most `width` characters, each after `indent`.
std::string wrapped(std::string_view text, size_t width, const std::string& indent) {
  std::string out, line;
  std::istringstream words{std::string(text)};
  std::string word;
  while (words >> word) {
    // Wrapping is greedy: a line is flushed when one more space and word would pass `width`. A
    // word longer than `width` sits alone on a line that exceeds it.
    if (!line.empty() && line.size() + 1 + word.size() > width) {
      out += indent + line + "\n";
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
  }
  if (!line.empty()) out += indent + line + "\n";
  return out;
}

std::string defaultOf(const PF_ParamDef& p) {
  switch (p.param_type) {
    case PF_Param_FLOAT_SLIDER:
      return shownDecimal(p.u.fs_d.dephault);
    case PF_Param_ANGLE:
      // Angle defaults are stored in 1/65536 degree: 5898240 shows as "90".
      return shownDecimal(p.u.ad.dephault / 65536.0);
    case PF_Param_CHECKBOX:
      return p.u.bd.dephault ? "on" : "off";
    case PF_Param_POPUP:
      return std::to_string(p.u.pd.dephault);
    case PF_Param_LAYER:
      return "this layer";
    default:
      return "-";
  }
}

}  // namespace

std::vector<std::string> popupChoices(const PF_ParamDef& p) {
  std::vector<std::string> choices;
  // A null names pointer gives no choices. "A|B|C" gives {"A","B","C"}, a trailing '|' adds no
  // empty choice, and "A||B" gives an empty middle choice.
  std::istringstream names(p.u.pd.u.namesptr ? p.u.pd.u.namesptr : "");
  std::string choice;
  while (std::getline(names, choice, '|')) choices.push_back(choice);
  return choices;
}

ControlDeclaration declarationOf(const PF_ParamDef& p) {
  ControlDeclaration c;
  c.name = p.name;
  switch (p.param_type) {
    case PF_Param_FLOAT_SLIDER:
      c.kind = ControlKind::Slider;
      // Only sliders carry a declared range; the angle range is the fixed kAngleLimit.
      c.validMin = p.u.fs_d.valid_min;
      c.validMax = p.u.fs_d.valid_max;
      break;
    case PF_Param_ANGLE:
      c.kind = ControlKind::Angle;
      break;
    case PF_Param_CHECKBOX:
      c.kind = ControlKind::Checkbox;
      break;
    case PF_Param_POPUP:
      c.kind = ControlKind::Popup;
      c.choices = popupChoices(p);
      break;
    case PF_Param_LAYER:
      c.kind = ControlKind::Layer;
      break;
    case PF_Param_BUTTON:
      c.kind = ControlKind::Button;
      break;
    default:
      // Group starts, group ends and any other parameter type become GroupHeading, which
      // controlValueOfText refuses.
      c.kind = ControlKind::GroupHeading;
  }
  return c;
}

void applySetting(hostsim::EffectInstance& effect, const std::string& assignment) {
  // The split is at the first '=', so "Mode=a=b" sets Mode to the text "a=b".
  const size_t eq = assignment.find('=');
  if (eq == std::string::npos) throw UsageError("--set: expected \"Name=value\", got '" + assignment + "'");
  const std::string name = assignment.substr(0, eq);
  const std::string text = assignment.substr(eq + 1);
  if (name.empty()) throw UsageError("--set: '" + assignment + "' names no control; expected \"Name=value\"");
  // Unlike findControl, an unknown name here gets no nearest-name suggestion.
  const int index = effect.indexOf(name);
  if (index < 0)
    throw UsageError("--set: unknown control '" + shownName(name) + "' (stratova controls lists them)");
  const ControlDeclaration control = declarationOf(effect.params()[index]);
  setStoredValue(effect, index, control.kind, controlValueOfText(control, text));
}

void setStoredValue(hostsim::EffectInstance& effect, int index, ControlKind kind, double value) {
  switch (kind) {
    case ControlKind::Slider:
      effect.setSlider(index, value);
      break;
    case ControlKind::Angle:
      effect.setAngleDegrees(index, value);
      break;
    default:
      // Checkboxes and popups, and any kind other than slider or angle, are stored as integers
      // through integerOfValue.
      effect.setInteger(index, hostmath::integerOfValue(value));
  }
}

void listControls(const hostsim::EffectInstance& effect, std::ostream& out) {
  out << std::left << std::setw(24) << "NAME" << std::setw(12) << "DEFAULT" << std::setw(24) << "VALID RANGE"
      << "UNIT\n";
  // Index 0 is never listed.
  for (size_t i = 1; i < effect.params().size(); ++i) {
    const PF_ParamDef& p = effect.params()[i];
    // Group ends print nothing. A group start prints as a heading after a blank line.
    if (p.param_type == PF_Param_GROUP_END) continue;
    const ControlGuide* guide = controlGuide(p.name);
    if (p.param_type == PF_Param_GROUP_START) {
      out << "\n" << p.name << (guide ? std::string(": ") + std::string(guide->what) : "") << "\n";
      continue;
    }
    const std::string range = rangeOf(declarationOf(p));
    out << std::setw(24) << p.name << std::setw(12) << defaultOf(p) << std::setw(24)
        << (range.size() < 24 ? range : range + "\n" + std::string(36 + 24, ' '))
        << (guide ? guide->unit : "") << "\n";
    if (!guide) continue;
    std::string text(guide->what);
    if (!guide->typical.empty()) text += " Typical: " + std::string(guide->typical) + ".";
    // The guide's description and typical values are wrapped at 96 characters and indented four
    // spaces under the row.
    out << wrapped(text, 96, "    ");
  }
}

}  // namespace stratova::cli
