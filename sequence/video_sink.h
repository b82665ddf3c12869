// Video files through the ffmpeg program: raw frames on a pipe into its standard input, H.264 in .mp4
// (colour over black) or ProRes 4444 with alpha in .mov. The file is made under a temporary name and
// renamed into place when ffmpeg has finished it.
#pragma once

#include <memory>

#include "sequence/frame_sink.h"

namespace stratova::cli {

std::unique_ptr<FrameSink> makeVideoSink(const SinkSettings& settings, OutputKind kind);

// The ffmpeg arguments that encode raw frames of this size from standard input into `file`.
std::vector<std::string> ffmpegArguments(OutputKind kind, int width, int height, bool sixteenBits,
                                         const std::array<long, 2>& frameRate, const std::string& file);

}  // namespace stratova::cli
