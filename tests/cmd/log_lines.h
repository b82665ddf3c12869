// What `stratova render` writes to a log (its error stream off a terminal), for the tests that compare it.
#pragma once

#include <cctype>
#include <string>

namespace stratova::cli {

// The lines with each frame's module time (", 0.42 s on the") written as ", T s on the", the one thing in
// them that differs from run to run.
inline std::string withoutTimes(const std::string& text) {
  const std::string tail = " s on the";
  std::string masked;
  size_t from = 0;
  for (size_t at = text.find(tail); at != std::string::npos; at = text.find(tail, at + 1)) {
    size_t start = at;
    while (start > from &&
           (std::isdigit(static_cast<unsigned char>(text[start - 1])) || text[start - 1] == '.'))
      --start;
    if (start == at || start < from + 2 || text.compare(start - 2, 2, ", ") != 0) continue;
    masked.append(text, from, start - from);
    masked += 'T';
    from = at;
  }
  masked.append(text, from, std::string::npos);
  return masked;
}

}  // namespace stratova::cli
