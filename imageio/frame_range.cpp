/*
 * Parses `--frames` into sorted, distinct frame numbers and fills a path's run of '#' with a
 * zero-padded frame number. parseFrames splits on commas and reads each item as a frame or a range
 * with an optional step, checking every number through frameNumber. It caps the running total
 * before any range is expanded. The path functions share fileNameStart, so a '#' in a folder name
 * is never the placeholder; checkFramePattern refuses ambiguous paths, while framePath itself only
 * uses the first run.
 */
#include "imageio/frame_range.h"

#include <algorithm>
#include <charconv>

#include "imageio/tool_errors.h"

namespace stratova::cli {

namespace {

// Enough for hours of film at any rate, and small enough that a typo cannot ask for billions of frames.
constexpr long kMaxFrame = 9'999'999;

// from_chars would accept a leading '-' as a sign, so it is refused here first. A value that
// overflows, or text left over as in "12a", fails the ec or end check.
long frameNumber(const std::string& item, const std::string& text) {
  if (text.empty()) throw UsageError("--frames: a frame number is missing in '" + item + "'");
  if (text.front() == '-')
    throw UsageError("--frames: '" + text + "' is not a frame number: frames are whole numbers 0 or more");
  long value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end)
    throw UsageError("--frames: '" + text + "' in '" + item + "' is not a frame number");
  if (value > kMaxFrame)
    throw UsageError("--frames: " + text + " is outside 0 to " + std::to_string(kMaxFrame));
  return value;
}

#if defined(_WIN32)
constexpr const char* kSeparators = "/\\";
#else
constexpr const char* kSeparators = "/";
#endif

// Where the file name (the last component) of a path starts.
size_t fileNameStart(const std::string& path) {
  const size_t separator = path.find_last_of(kSeparators);
  return separator == std::string::npos ? 0 : separator + 1;
}

}  // namespace

std::vector<long> parseFrames(const std::string& text) {
  if (text.empty())
    throw UsageError("--frames: '' names no frame: expected frames such as 0-249, 0-249:5, 12 or 1,5,9");
  std::vector<long> frames;
  size_t start = 0;
  // After the last comma, start lands at text.size(), so "1," yields an empty last part and is
  // refused. The break below ends the loop after a final item.
  while (start <= text.size()) {
    const size_t comma = std::min(text.find(',', start), text.size());
    const std::string part = text.substr(start, comma - start);
    start = comma + 1;
    if (part.empty()) throw UsageError("--frames: '" + text + "' has an empty item");
    const size_t colon = part.find(':');
    const std::string range = part.substr(0, colon);
    long step = 1;
    if (colon != std::string::npos) {
      step = frameNumber(part, part.substr(colon + 1));
      if (step < 1) throw UsageError("--frames: the step in '" + part + "' must be at least 1");
    }
    // For "-3-5" the search finds the second dash, leaving "-3" as the first number for
    // frameNumber to refuse.
    const size_t dash = range.find('-', 1);  // a leading '-' is a sign, refused as such
    const long first = frameNumber(part, range.substr(0, dash));
    const long last = dash == std::string::npos ? first : frameNumber(part, range.substr(dash + 1));
    // This is checked only after both numbers parse, so a malformed number in the item is reported
    // first.
    if (dash == std::string::npos && colon != std::string::npos)
      throw UsageError("--frames: a step needs a range, as in 0-100:" + std::to_string(step));
    if (last < first) throw UsageError("--frames: '" + part + "' ends before it starts");
    // (last - first) / step is one less than the item's count, hence >=. For "0-9:2" it is 4,
    // adding the five frames 0, 2, 4, 6, 8. frames.size() still holds duplicates, so overlapping
    // items each count in full.
    if ((last - first) / step + static_cast<long>(frames.size()) >= kMaxFramesAtOnce)
      throw UsageError("--frames: '" + text + "' asks for more than " + std::to_string(kMaxFramesAtOnce) +
                       " frames");
    for (long f = first; f <= last; f += step) frames.push_back(f);
    if (comma == text.size()) break;
  }
  // "5,1-3,2" becomes 1, 2, 3, 5.
  std::sort(frames.begin(), frames.end());
  frames.erase(std::unique(frames.begin(), frames.end()), frames.end());
  return frames;
}

bool hasFramePlaceholder(const std::string& pattern) {
  return pattern.find('#', fileNameStart(pattern)) != std::string::npos;
}

void checkFramePattern(const std::string& what, const std::string& pattern) {
  const size_t name = fileNameStart(pattern);
  const size_t first = pattern.find('#', name);
  if (first == std::string::npos) {
    if (pattern.find('#') != std::string::npos)
      throw UsageError(what + ": " + pattern +
                       " has # only in a folder name: the frame number goes in the file name, as in "
                       "folder/name_####.png");
    return;
  }
  // A '#' after the first run's end is a second run: "a_##_##.png" is refused.
  const size_t end = pattern.find_first_not_of('#', first);
  if (end != std::string::npos && pattern.find('#', end) != std::string::npos)
    throw UsageError(what + ": " + pattern +
                     " has more than one run of # in its file name: one run stands for the frame number");
}

std::string framePath(const std::string& pattern, long frame) {
  const size_t first = pattern.find('#', fileNameStart(pattern));
  if (first == std::string::npos) return pattern;
  // min covers a run that ends the pattern, where find_first_not_of gives npos. For "f_##" and
  // frame 123, width is 2 and the result is "f_123".
  const size_t width = std::min(pattern.find_first_not_of('#', first), pattern.size()) - first;
  std::string number = std::to_string(frame);
  if (number.size() < width) number.insert(0, width - number.size(), '0');
  return pattern.substr(0, first) + number + pattern.substr(first + width);
}

std::string fileOfFrame(const std::string& path, FrameNaming naming, long frame) {
  return naming == FrameNaming::Numbered ? framePath(path, frame) : path;
}

}  // namespace stratova::cli
