// A video encoded from numbered image files already written (the farm's movie job, from the frames its
// tasks rendered): each file is read into an image of the host's and written into the same video sink as
// `stratova render -o x.mp4` writes its frames, so the two encode alike and fail alike (ffmpeg's error
// output, a short frame count or a failed end of file leave nothing under the video's name).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sequence/frame_sink.h"
#include "sequence/progress_listener.h"

namespace stratova::cli {

struct ImageFilesVideo {
  std::string frames;         // numbered image files, a run of # for the frame number
  std::vector<long> numbers;  // the frames, one run A-B
  SinkSettings video;         // the video's file, encoding, frame rate, depth and alpha
  uint64_t memoryLimit = 0;   // bytes one decoded frame may take
};

// Throws UsageError for a frame file that is missing or cannot be read (naming it), RenderError when the
// encoding fails.
void encodeImageFiles(const ImageFilesVideo& job, ProgressListener& progress);

}  // namespace stratova::cli
