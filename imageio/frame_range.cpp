#include "imageio/frame_range.h"

#include <algorithm>
#include <charconv>

#include "imageio/tool_errors.h"

namespace stratova::cli {

namespace {

// Enough for hours of film at any rate, and small enough that a typo cannot ask for billions of frames.
constexpr long kMaxFrame = 9'999'999;
constexpr size_t kMaxFrames = 1'000'000;

long frameNumber(const std::string& whole, const std::string& text) {
  long value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc() || ptr != end)
    throw UsageError("--frames: '" + text + "' in '" + whole + "' is not a frame number");
  if (value < 0 || value > kMaxFrame)
    throw UsageError("--frames: " + text + " is outside 0 to " + std::to_string(kMaxFrame));
  return value;
}

}  // namespace

std::vector<long> parseFrames(const std::string& text) {
  if (text.empty()) throw UsageError("--frames: expected frames such as 0-249, 0-249:5, 12 or 1,5,9");
  std::vector<long> frames;
  size_t start = 0;
  while (start <= text.size()) {
    const size_t comma = std::min(text.find(',', start), text.size());
    const std::string part = text.substr(start, comma - start);
    start = comma + 1;
    const size_t colon = part.find(':');
    const std::string range = part.substr(0, colon);
    long step = 1;
    if (colon != std::string::npos) {
      step = frameNumber(text, part.substr(colon + 1));
      if (step < 1) throw UsageError("--frames: the step in '" + part + "' must be at least 1");
    }
    const size_t dash = range.find('-');
    const long first = frameNumber(text, range.substr(0, dash));
    const long last = dash == std::string::npos ? first : frameNumber(text, range.substr(dash + 1));
    if (dash == std::string::npos && colon != std::string::npos)
      throw UsageError("--frames: a step needs a range, as in 0-100:" + std::to_string(step));
    if (last < first) throw UsageError("--frames: '" + part + "' ends before it starts");
    if (static_cast<size_t>((last - first) / step) + frames.size() >= kMaxFrames)
      throw UsageError("--frames: '" + text + "' asks for more than " + std::to_string(kMaxFrames) +
                       " frames");
    for (long f = first; f <= last; f += step) frames.push_back(f);
    if (comma == text.size()) break;
  }
  std::sort(frames.begin(), frames.end());
  frames.erase(std::unique(frames.begin(), frames.end()), frames.end());
  return frames;
}

bool hasFramePlaceholder(const std::string& pattern) {
  return pattern.find('#') != std::string::npos;
}

std::string framePath(const std::string& pattern, long frame) {
  const size_t last = pattern.rfind('#');
  if (last == std::string::npos) return pattern;
  size_t first = last;
  while (first > 0 && pattern[first - 1] == '#') --first;
  const size_t width = last - first + 1;
  std::string number = std::to_string(frame);
  if (number.size() < width) number.insert(0, width - number.size(), '0');
  return pattern.substr(0, first) + number + pattern.substr(last + 1);
}

}  // namespace stratova::cli
