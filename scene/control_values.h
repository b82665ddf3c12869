// The effect's controls as the command line names them: set by "Name=value" in the units each control
// shows, and listed with their defaults and ranges. Everything is read from what the loaded module
// declared.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "hostsim/effect_instance.h"

namespace stratova::cli {

// Angles are 16.16 fixed point: their magnitude stays below 32768 degrees.
inline constexpr double kAngleLimit = 32767.0;

// A popup's choices, in order (the first is choice 1).
std::vector<std::string> popupChoices(const PF_ParamDef& p);

// Applies one "Name=value". Throws UsageError naming the control and its valid range for an unknown name,
// an unparsable value or a value out of range.
void applySetting(hostsim::EffectInstance& effect, const std::string& assignment);

// One line per declared control: name, type, default and valid range.
void listControls(const hostsim::EffectInstance& effect, std::ostream& out);

}  // namespace stratova::cli
