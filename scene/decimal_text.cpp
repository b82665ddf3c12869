#include "scene/decimal_text.h"

#include <cctype>
#include <charconv>
#include <system_error>

namespace stratova::cli {

NumberText parseDecimal(const std::string& text, double& value) {
  // Plain decimal notation only: an optional minus sign, digits with an optional point, an optional
  // exponent. No spaces, no "+", no hexadecimal, no "inf" or "nan" (which from_chars would also take).
  const char* begin = text.data();
  const char* end = begin + text.size();
  const char* digits = begin != end && *begin == '-' ? begin + 1 : begin;
  if (digits == end || !(std::isdigit(static_cast<unsigned char>(*digits)) || *digits == '.'))
    return NumberText::NotANumber;
  const auto [ptr, ec] = std::from_chars(begin, end, value, std::chars_format::general);
  if (ptr != end) return NumberText::NotANumber;
  if (ec == std::errc::result_out_of_range) return NumberText::OutOfRange;
  if (ec != std::errc()) return NumberText::NotANumber;
  return NumberText::Number;
}

}  // namespace stratova::cli
