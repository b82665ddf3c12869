// Frame numbers as `--frames` names them, and the numbered file names of a sequence.
#pragma once

#include <string>
#include <vector>

namespace stratova::cli {

// "A-B", "A-B:STEP", a single frame "N", or a comma-separated list of those: the frames in increasing
// order, each once. Throws UsageError naming the flag and what is wrong.
std::vector<long> parseFrames(const std::string& text);

// Whether a path has a run of '#' that stands for the frame number.
bool hasFramePlaceholder(const std::string& pattern);
// The pattern with its last run of '#' replaced by the frame number, zero-padded to the run's length
// ("shot_####.png", 7 -> "shot_0007.png"; a longer number is written whole).
std::string framePath(const std::string& pattern, long frame);

}  // namespace stratova::cli
