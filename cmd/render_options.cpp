/*
 * Turns the text of `stratova render`'s option values into checked numbers and sizes. Integers
 * must fill their whole text, and comma lists must hold exactly the count asked for. Each decimal
 * goes through parseDecimal, so a value a double cannot hold is reported apart from text that is
 * not a number. Every failure is a UsageError naming the flag.
 */
#include "cmd/render_options.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <sstream>

#include "imageio/image_files.h"
#include "imageio/tool_errors.h"
#include "scene/decimal_text.h"

namespace stratova::cli {

namespace {

// Succeeds only when from_chars reads the whole text as an int: "12" passes, while "12px", " 12",
// "" and a value beyond int's range all return false.
bool parseInt(const std::string& text, int& value) {
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && ptr == end;
}

std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream stream(text);
  while (std::getline(stream, part, separator)) parts.push_back(part);
  // getline yields no empty part after a trailing separator, so one is added here: "1,2," gives
  // three parts and fails the count check. Empty text gives no parts.
  if (!text.empty() && text.back() == separator) parts.emplace_back();
  return parts;
}

template <size_t N>
std::array<double, N> parseNumbers(const std::string& flag, const std::string& text) {
  const std::vector<std::string> parts = split(text, ',');
  // The count must match exactly, so "1,2" or "1,2,3,4" for a vector is refused here rather than
  // padded or cut.
  if (parts.size() != N)
    throw UsageError(flag + ": expected " + std::to_string(N) + " comma-separated numbers, got '" + text +
                     "'");
  std::array<double, N> values{};
  for (size_t i = 0; i < N; ++i) values[i] = parseFiniteNumber(flag, parts[i]);
  return values;
}

}  // namespace

double parseFiniteNumber(const std::string& flag, const std::string& text) {
  double value = 0;
  switch (parseDecimal(text, value)) {
    case NumberText::Number:
      return value;
    case NumberText::OutOfRange:
      throw UsageError(flag + ": " + text + " is out of range (beyond what a double can hold)");
    case NumberText::NotANumber:
      break;
  }
  throw UsageError(flag + ": '" + text + "' is not a decimal number");
}

void parseCompSize(const std::string& text, RenderOptions& options) {
  const size_t x = text.find('x');
  int w = 0, h = 0;
  // Splits at the first 'x' only: "1920x1080" gives 1920 and 1080, while "1920X1080" or
  // "1920x1080x2" fail parseInt.
  if (x == std::string::npos || !parseInt(text.substr(0, x), w) || !parseInt(text.substr(x + 1), h))
    throw UsageError("--comp: expected WIDTHxHEIGHT such as 1920x1080, got '" + text + "'");
  if (w < 1 || h < 1 || w > kMaxImageSide || h > kMaxImageSide)
    throw UsageError("--comp: " + text + " is outside 1x1 to 30000x30000");
  options.compW = w;
  options.compH = h;
}

void parsePixelAspect(const std::string& text, RenderOptions& options) {
  const size_t slash = text.find('/');
  int n = 0, d = 0;
  if (slash == std::string::npos || !parseInt(text.substr(0, slash), n) ||
      !parseInt(text.substr(slash + 1), d))
    throw UsageError("--pixel-aspect: expected N/D such as 2/1, got '" + text + "'");
  // The ratio is kept as given, not reduced: "4/2" stays 4 over 2.
  if (n < 1 || d < 1)
    throw UsageError("--pixel-aspect: " + text + " must have a positive numerator and denominator");
  options.pixelAspectNum = n;
  options.pixelAspectDen = d;
}

std::array<double, 3> parseVector(const std::string& flag, const std::string& text) {
  return parseNumbers<3>(flag, text);
}

std::array<double, 12> parseMatrix(const std::string& text) {
  return parseNumbers<12>("--camera-matrix", text);
}

}  // namespace stratova::cli
