#include "scene/decimal_text.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <iomanip>
#include <sstream>
#include <system_error>

namespace stratova::cli {

namespace {

bool isDigit(char c) {
  return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

// Whether the text is plain decimal notation: an optional minus sign, digits with an optional point (one
// digit at least), an optional exponent of digits with an optional sign.
bool plainDecimal(const std::string& text) {
  size_t i = text.size() > 0 && text[0] == '-' ? 1 : 0;
  size_t digits = 0;
  for (; i < text.size() && isDigit(text[i]); ++i) ++digits;
  if (i < text.size() && text[i] == '.')
    for (++i; i < text.size() && isDigit(text[i]); ++i) ++digits;
  if (digits == 0) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    size_t exponent = 0;
    for (; i < text.size() && isDigit(text[i]); ++i) ++exponent;
    if (exponent == 0) return false;
  }
  return i == text.size();
}

}  // namespace

NumberText parseDecimal(const std::string& text, double& value) {
  // Plain decimal notation only: no spaces, no "+", no hexadecimal, no "inf" or "nan".
  if (!plainDecimal(text)) return NumberText::NotANumber;
#if defined(__cpp_lib_to_chars)
  const auto [ptr, ec] =
      std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  if (ptr != text.data() + text.size()) return NumberText::NotANumber;
  if (ec == std::errc::result_out_of_range) return NumberText::OutOfRange;
  if (ec != std::errc()) return NumberText::NotANumber;
  return NumberText::Number;
#else
  // A C++ library without from_chars for floating point (the WebAssembly build's): strtod rounds as
  // correctly, and a number beyond a double's range, or too small to be anything but zero, is out of range
  // as from_chars has it.
  value = std::strtod(text.c_str(), nullptr);
  if (std::isinf(value)) return NumberText::OutOfRange;
  if (value == 0) {
    const size_t exponent = text.find_first_of("eE");
    for (size_t i = 0; i < std::min(exponent, text.size()); ++i)
      if (text[i] >= '1' && text[i] <= '9') return NumberText::OutOfRange;
  }
  return NumberText::Number;
#endif
}

std::string shownDecimal(double value) {
  std::ostringstream s;
  s << std::setprecision(10) << value;
  return s.str();
}

}  // namespace stratova::cli
