/*
 * Encodes already rendered numbered image files into one video. It refuses a non-video output or a
 * frame pattern without ####, parses and checks the frame range, and refuses an output that is the
 * same file as any input frame. Only after ffmpeg is confirmed present for the chosen codec does
 * encodeImageFiles run, with progress shown on err.
 */
#include "cmd/encode_command.h"

#include "imageio/frame_range.h"
#include "imageio/image_memory.h"
#include "imageio/same_file.h"
#include "imageio/tool_errors.h"
#include "sequence/image_files_video.h"
#include "sequence/video_sink.h"

namespace stratova::cli {

void encodeCommand(const Scene& scene, const EncodeOptions& o, std::ostream& out, std::ostream& err) {
  if (!isVideo(outputKindFor(o.output)))
    throw UsageError("-o: " + o.output + " is not a video file (.mp4 or .mov)");
  checkFramePattern("-i", o.frames);
  if (!hasFramePlaceholder(o.frames))
    throw UsageError("-i: " + o.frames + " has no #### for the frame number");
  ImageFilesVideo job;
  job.frames = o.frames;
  job.numbers = parseFrames(o.range);
  checkVideoFrames("--frames", o.range, job.numbers);
  job.video = {o.output,        scene.bitsPerChannel,   scene.premultiplied,
               scene.frameRate, FrameNaming::AsWritten, videoEncodingFor(o.output, o.video)};
  job.video.video.pixelAspect = scene.compPixelAspect;
  job.memoryLimit = o.memoryLimit > 0 ? o.memoryLimit : defaultMemoryLimit();
  std::vector<InputFile> inputs;
  for (const long f : job.numbers) inputs.push_back({framePath(o.frames, f), "frame " + std::to_string(f)});
  // The output is compared against every frame file, so encoding can never write over a frame it
  // still has to read.
  refuseOutputsAmongInputs({o.output}, inputs);
  requireFfmpeg(job.video.video.codec);
  TerminalProgress progress(err, o.progress, static_cast<long>(job.numbers.size()));
  encodeImageFiles(job, progress);
  // Under quiet progress the closing summary is left out too.
  if (o.progress != ProgressStyle::Quiet)
    out << "wrote " << job.numbers.size() << " frames to " << o.output << "\n";
}

}  // namespace stratova::cli
