// Frame numbers as `--frames` names them, and the numbered file names of a sequence.
#pragma once

#include <string>
#include <vector>

namespace stratova::cli {

// The most frames one render takes at once, whether named by `--frames` or implied by a scene's whole
// composition: enough for hours of film, and few enough that a typo cannot ask for millions.
inline constexpr long kMaxFramesAtOnce = 1'000'000;

// "A-B", "A-B:STEP", a single frame "N", or a comma-separated list of those: the frames in increasing
// order, each once, at most kMaxFramesAtOnce. Throws UsageError naming the flag and what is wrong.
std::vector<long> parseFrames(const std::string& text);

// How '#' in the source's and the output's names is read. A still (no --frames, no scene file) takes every
// name as written; frames of a composition (--frames or a scene file) read the run of '#' in a file name
// (the path's last component) as the frame number, and '#' in a folder name as itself.
enum class FrameNaming { AsWritten, Numbered };

// Whether a sequence's path has a run of '#' in its file name, the place of the frame number.
bool hasFramePlaceholder(const std::string& pattern);
// Refuses (UsageError naming `what` and the path) a sequence's path whose file name has more than one run
// of '#', or whose only '#' are in folder names: the frame number would be ambiguous or misplaced.
void checkFramePattern(const std::string& what, const std::string& pattern);
// The pattern with the run of '#' in its file name replaced by the frame number, zero-padded to the run's
// length ("shot_####.png", 7 -> "shot_0007.png"; a longer number is written whole); '#' in folder names
// stays.
std::string framePath(const std::string& pattern, long frame);
// The file of a frame: framePath for numbered names, the path as written otherwise.
std::string fileOfFrame(const std::string& path, FrameNaming naming, long frame);

}  // namespace stratova::cli
