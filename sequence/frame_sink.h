// Where the frames of `stratova render` go: numbered image files, or one video file through ffmpeg.
#pragma once

#include <array>
#include <memory>
#include <string>

#include "hostsim/host_image.h"
#include "imageio/frame_range.h"
#include "sequence/video_encoding.h"

namespace stratova::cli {

class FrameSink {
 public:
  virtual ~FrameSink() = default;
  // Writes one frame; frames arrive in increasing order. Returns what was written (a file name).
  virtual std::string write(long frame, const hostsim::HostImage& image) = 0;
  // Completes the output after the last frame (a video file is closed and moved into place).
  virtual void finish() {}
};

enum class OutputKind { Png, Exr, Mp4, Mov };

// The kind an output path asks for by its extension: .png, .exr, .mp4 (H.264) or .mov (ProRes 4444 with
// alpha, or ProRes 422 HQ). Throws UsageError for any other.
OutputKind outputKindFor(const std::string& path);
inline bool isVideo(OutputKind kind) {
  return kind == OutputKind::Mp4 || kind == OutputKind::Mov;
}

struct SinkSettings {
  std::string output;  // a path, with #### for the frame number of numbered image files
  int bitsPerChannel = 8;
  bool premultiplied = false;
  std::array<long, 2> frameRate{30, 1};
  FrameNaming naming = FrameNaming::Numbered;  // AsWritten for a still
  VideoEncoding video;                         // a video file's codec, quality and pixel aspect
};

std::unique_ptr<FrameSink> makeFrameSink(const SinkSettings& settings);

}  // namespace stratova::cli
