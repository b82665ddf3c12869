// Numbers as people type them into flags and scene files: plain decimal notation and nothing else.
#pragma once

#include <string>

namespace stratova::cli {

// Reads plain decimal notation (such as -12.5 or 3e2) and nothing else: no spaces, no sign but a leading
// minus, no hexadecimal, no inf or nan. OutOfRange when the number is beyond what a double holds.
enum class NumberText { Number, NotANumber, OutOfRange };
NumberText parseDecimal(const std::string& text, double& value);

// A number as the tools show it in ranges and defaults: to ten significant digits ("-10000", "0.5").
std::string shownDecimal(double value);

}  // namespace stratova::cli
