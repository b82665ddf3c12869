// Video files through the ffmpeg program: raw frames on a pipe into its standard input, H.264 in .mp4
// (colour over black) or ProRes in .mov (4444 with alpha, or 422 HQ over black), encoded as
// encoderArguments says. ffmpeg writes the file under a temporary name, in the temporary's private folder
// (temporary_file.h), and it is renamed into place when ffmpeg has finished it.
#pragma once

#include <memory>

#include "sequence/frame_sink.h"

namespace stratova::cli {

// The encoding an output asks for: .mp4 is H.264 at --crf, .mov ProRes 4444 unless --prores says 422hq.
// Throws UsageError for a choice the output's kind does not take (--crf for a .mov or an image file).
VideoEncoding videoEncodingFor(const std::string& output, const VideoChoices& choices);

// The sink of settings.video's encoding; ffmpeg starts with the first frame (requireFfmpeg checks for it
// before any frame renders).
std::unique_ptr<FrameSink> makeVideoSink(const SinkSettings& settings);

// The ffmpeg arguments that encode raw frames of this size from standard input into `file`, a path as
// ffmpeg opens it (relative to the folder it is started in).
std::vector<std::string> ffmpegArguments(const VideoEncoding& encoding, int width, int height,
                                         bool sixteenBits, const std::array<long, 2>& frameRate,
                                         const std::string& file);

}  // namespace stratova::cli
