// What each of the effect's controls does, in words a user of the tools reads: its unit, typical values and
// the behaviour that surprises people. The tools show it beside what the module declares (names, ranges,
// defaults); the module itself carries no such text.
#pragma once

#include <span>
#include <string_view>

namespace stratova::cli {

struct ControlGuide {
  std::string_view name;     // exactly as the module declares it
  std::string_view unit;     // what the number measures, or the kind of control
  std::string_view typical;  // values that make sense to start from; empty where any value does
  std::string_view what;     // what the control does
};

// The guide of every declared control, in declaration order.
std::span<const ControlGuide> controlGuides();
// The guide of one control, nullptr for a name the guide does not know.
const ControlGuide* controlGuide(std::string_view name);

}  // namespace stratova::cli
