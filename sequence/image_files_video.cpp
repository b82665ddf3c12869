/*
 * Encodes numbered image files into one video by reading each file into a host image and writing
 * it into the same video sink a render uses, in the order of `numbers`.
 */
#include "sequence/image_files_video.h"

#include "imageio/file_pixels.h"
#include "imageio/frame_range.h"
#include "imageio/tool_errors.h"
#include "sequence/video_sink.h"

namespace stratova::cli {

void encodeImageFiles(const ImageFilesVideo& job, ProgressListener& progress) {
  hostsim::BitDepth depth{};
  if (!hostsim::bitDepthFromBits(job.video.bitsPerChannel, depth))
    throw UsageError(std::to_string(job.video.bitsPerChannel) + " bits per channel is not 8, 16 or 32");
  // The run is named by its first and last numbers, as an A-B text.
  checkVideoFrames("--frames", std::to_string(job.numbers.front()) + "-" + std::to_string(job.numbers.back()),
                   job.numbers);
  const std::unique_ptr<FrameSink> sink = makeVideoSink(job.video);
  for (const long frame : job.numbers) {
    const hostsim::HostImage image =
        readHostImage(framePath(job.frames, frame), depth, job.video.premultiplied, job.memoryLimit);
    progress.frameDone(frame, sink->write(frame, image));
  }
  // Progress ends before the video is closed and moved into place, the same order renderSequence
  // keeps.
  progress.finish();
  sink->finish();
}

}  // namespace stratova::cli
