// The effect's controls as the command line names them: set by "Name=value" in the units each control
// shows, and listed with their defaults and ranges. Everything is read from what the loaded module
// declared.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "hostsim/effect_instance.h"
#include "scene/control_text.h"

namespace stratova::cli {

// A popup's choices, in order (the first is choice 1).
std::vector<std::string> popupChoices(const PF_ParamDef& p);

// A declared parameter as a control the scene's text sets.
ControlDeclaration declarationOf(const PF_ParamDef& p);

// Sets parameter `index` to a value in the host's units as controlValueOfText gives it.
void setStoredValue(hostsim::EffectInstance& effect, int index, ControlKind kind, double value);

// Applies one "Name=value". Throws UsageError naming the control and its valid range for an unknown name,
// an unparsable value or a value out of range.
void applySetting(hostsim::EffectInstance& effect, const std::string& assignment);

// One line per declared control: name, type, default and valid range.
void listControls(const hostsim::EffectInstance& effect, std::ostream& out);

}  // namespace stratova::cli
