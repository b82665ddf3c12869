// What `stratova render` writes to a log (its error stream off a terminal), for the tests that compare it.
#pragma once

#include <regex>
#include <string>

namespace stratova::cli {

// The lines with each frame's module time written as T, the one thing in them that differs from run to run.
inline std::string withoutTimes(const std::string& text) {
  return std::regex_replace(text, std::regex(", [0-9]+\\.[0-9]+ s on the"), ", T s on the");
}

}  // namespace stratova::cli
