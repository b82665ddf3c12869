// `stratova encode`: numbered image files already rendered, encoded into a video as `stratova render -o`
// encodes one (the farm's movie job runs it on the frames its tasks wrote).
#pragma once

#include <ostream>
#include <string>

#include "cmd/terminal_progress.h"
#include "scene/scene.h"
#include "sequence/video_encoding.h"

namespace stratova::cli {

struct EncodeOptions {
  std::string frames;  // the image files, with a run of # for the frame number
  std::string range;   // --frames, one run A-B
  std::string output;  // .mp4 or .mov
  VideoChoices video;
  uint64_t memoryLimit = 0;  // bytes a decoded frame may take; 0: the default
  ProgressStyle progress = ProgressStyle::Lines;
};

// The scene gives the frame rate, pixel aspect, depth and alpha of the frames. Throws UsageError or
// RenderError; nothing is left under the output's name unless the whole video is written.
void encodeCommand(const Scene& scene, const EncodeOptions& options, std::ostream& out, std::ostream& err);

}  // namespace stratova::cli
