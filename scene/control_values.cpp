#include "scene/control_values.h"

#include <cmath>
#include <iomanip>
#include <sstream>
#include <vector>

#include "imageio/tool_errors.h"
#include "scene/control_guide.h"
#include "scene/decimal_text.h"
#include "scene/nearest_name.h"

namespace stratova::cli {

namespace {

std::string number(double v) {
  std::ostringstream s;
  s << std::setprecision(10) << v;
  return s.str();
}

std::string rangeOf(const PF_ParamDef& p) {
  switch (p.param_type) {
    case PF_Param_FLOAT_SLIDER:
      return number(p.u.fs_d.valid_min) + " to " + number(p.u.fs_d.valid_max);
    case PF_Param_ANGLE:
      return "-32767 to 32767";
    case PF_Param_CHECKBOX:
      return "on or off";
    case PF_Param_POPUP: {
      std::string r;
      const std::vector<std::string> choices = popupChoices(p);
      for (size_t i = 0; i < choices.size(); ++i)
        r += (i ? ", " : "") + std::to_string(i + 1) + " \"" + choices[i] + "\"";
      return r;
    }
    default:
      return "-";
  }
}

// Words wrapped into lines of at most `width` characters, each after `indent`.
std::string wrapped(std::string_view text, size_t width, const std::string& indent) {
  std::string out, line;
  std::istringstream words{std::string(text)};
  std::string word;
  while (words >> word) {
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
      return number(p.u.fs_d.dephault);
    case PF_Param_ANGLE:
      return number(p.u.ad.dephault / 65536.0);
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

// A control's value as a decimal number; a number too large for a double is out of the control's range.
double numberFor(const std::string& flag, const std::string& text, const std::string& range) {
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

std::vector<std::string> popupChoices(const PF_ParamDef& p) {
  std::vector<std::string> choices;
  std::istringstream names(p.u.pd.u.namesptr ? p.u.pd.u.namesptr : "");
  std::string choice;
  while (std::getline(names, choice, '|')) choices.push_back(choice);
  return choices;
}

void applySetting(hostsim::EffectInstance& effect, const std::string& assignment) {
  const size_t eq = assignment.find('=');
  if (eq == std::string::npos) throw UsageError("--set: expected \"Name=value\", got '" + assignment + "'");
  const std::string name = assignment.substr(0, eq);
  const std::string text = assignment.substr(eq + 1);
  if (name.empty()) throw UsageError("--set: '" + assignment + "' names no control; expected \"Name=value\"");
  const int index = effect.indexOf(name);
  if (index < 0)
    throw UsageError("--set: unknown control '" + shownName(name) + "' (stratova controls lists them)");
  const PF_ParamDef& p = effect.params()[index];
  const std::string flag = "--set " + name;
  const std::string range = name + " takes " + rangeOf(p);
  switch (p.param_type) {
    case PF_Param_FLOAT_SLIDER: {
      const double v = numberFor(flag, text, range);
      if (v < p.u.fs_d.valid_min || v > p.u.fs_d.valid_max)
        throw UsageError(flag + ": " + text + " is out of range; " + range);
      effect.setSlider(index, v);
      return;
    }
    case PF_Param_ANGLE: {
      const double v = numberFor(flag, text, range);
      if (std::fabs(v) > kAngleLimit) throw UsageError(flag + ": " + text + " is out of range; " + range);
      effect.setAngleDegrees(index, v);
      return;
    }
    case PF_Param_CHECKBOX:
      if (text == "on" || text == "true" || text == "1") return void(effect.setInteger(index, 1));
      if (text == "off" || text == "false" || text == "0") return void(effect.setInteger(index, 0));
      throw UsageError(flag + ": '" + text + "' is not on or off (on, off, true, false, 1 or 0)");
    case PF_Param_POPUP: {
      const std::vector<std::string> choices = popupChoices(p);
      for (size_t i = 0; i < choices.size(); ++i)
        if (text == choices[i] || text == std::to_string(i + 1))
          return void(effect.setInteger(index, int(i + 1)));
      throw UsageError(flag + ": '" + text + "' is not a choice; " + range);
    }
    case PF_Param_LAYER:
      throw UsageError(flag + ": the source layer is set by the SOURCE argument or the scene's \"source\"");
    case PF_Param_BUTTON:
      throw UsageError(flag + ": " + name + " is a button; the tools cannot press it");
    default:
      throw UsageError(flag + ": " + name + " is the heading of a group of controls, not a control");
  }
}

void listControls(const hostsim::EffectInstance& effect, std::ostream& out) {
  out << std::left << std::setw(24) << "NAME" << std::setw(12) << "DEFAULT" << std::setw(24) << "VALID RANGE"
      << "UNIT\n";
  for (size_t i = 1; i < effect.params().size(); ++i) {
    const PF_ParamDef& p = effect.params()[i];
    if (p.param_type == PF_Param_GROUP_END) continue;
    const ControlGuide* guide = controlGuide(p.name);
    if (p.param_type == PF_Param_GROUP_START) {
      out << "\n" << p.name << (guide ? std::string(": ") + std::string(guide->what) : "") << "\n";
      continue;
    }
    const std::string range = rangeOf(p);
    out << std::setw(24) << p.name << std::setw(12) << defaultOf(p) << std::setw(24)
        << (range.size() < 24 ? range : range + "\n" + std::string(36 + 24, ' '))
        << (guide ? guide->unit : "") << "\n";
    if (!guide) continue;
    std::string text(guide->what);
    if (!guide->typical.empty()) text += " Typical: " + std::string(guide->typical) + ".";
    out << wrapped(text, 96, "    ");
  }
}

}  // namespace stratova::cli
