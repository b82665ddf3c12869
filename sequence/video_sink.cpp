#include "sequence/video_sink.h"

#include <bit>

#include "imageio/file_pixels.h"
#include "imageio/temporary_file.h"
#include "imageio/tool_errors.h"
#include "sequence/child_process.h"

namespace stratova::cli {

namespace {

class VideoSink : public FrameSink {
 public:
  explicit VideoSink(const SinkSettings& settings)
      : settings_(settings),
        // ProRes carries 10 or more bits: deeper frames go in with 16 bits per channel.
        sixteenBits_(settings.video.codec != VideoCodec::H264 && settings.bitsPerChannel > 8),
        // H.264 and ProRes 422 have no alpha: their colour is the premultiplied colour, the frame laid over
        // black.
        premultiplied_(!keepsAlpha(settings.video.codec) || settings.premultiplied),
        temporary_(settings.output) {}

  ~VideoSink() override {
    if (!process_) return;
    process_->closeStdin();
    process_->wait();
  }

  std::string write(long, const hostsim::HostImage& image) override {
    if (!process_) {
      width_ = image.width();
      height_ = image.height();
      // ffmpeg runs in the temporary's private folder and opens the file there by its short name, so no
      // name in the output's folder, where others may write, leads it anywhere.
      const std::vector<std::string> args = ffmpegArguments(settings_.video, width_, height_, sixteenBits_,
                                                            settings_.frameRate, temporary_.nameInFolder());
      fileArgument_ = args.back();
      process_ = std::make_unique<ChildProcess>(
          args, ChildProcess::kPipeStdin | ChildProcess::kCaptureStdout | ChildProcess::kCaptureStderr,
          temporary_.folder());
    }
    if (image.width() != width_ || image.height() != height_)
      throw RenderError(settings_.output + ": a frame's size differs from the first frame's");
    convert(image);
    if (!process_->write(bytes_.data(), bytes_.size()))
      throw RenderError(settings_.output + ": ffmpeg stopped reading frames" + ffmpegFailure());
    ++framesWritten_;
    return settings_.output;
  }

  void finish() override {
    if (!process_) return;
    const std::string failure = ffmpegFailure();
    if (!failure.empty()) throw RenderError(settings_.output + ": ffmpeg failed" + failure);
    const long encoded = framesEncoded(process_->capturedStdout());
    if (encoded != framesWritten_)
      throw RenderError(settings_.output + ": ffmpeg encoded " +
                        (encoded < 0 ? std::string("an unknown number") : std::to_string(encoded)) +
                        " of the " + std::to_string(framesWritten_) + " frames it was given");
    temporary_.commit();
  }

 private:
  // The frame as R, G, B, A of 8 bits, or of 16 bits little-endian (this machine's order).
  static_assert(std::endian::native == std::endian::little);
  void convert(const hostsim::HostImage& image) {
    const size_t rowBytes = static_cast<size_t>(width_) * 4 * (sixteenBits_ ? 2 : 1);
    bytes_.resize(rowBytes * height_);
    const ImageRows rows = fileRowsOf(image, premultiplied_);
    for (int32_t y = 0; y < height_; ++y)
      quantizedRow(rows, y, sixteenBits_ ? 16 : 8, floats_, bytes_.data() + rowBytes * y);
  }

  // Waits for ffmpeg to end: nothing when it succeeded, else how it failed and the last line it printed,
  // the temporary file named as the output. At "-loglevel error" anything printed is an error: ffmpeg 5
  // reports a failed write of the file's end ("Error closing file ...: No space left on device") and
  // still exits with 0.
  std::string ffmpegFailure() {
    const int code = process_->wait();
    std::string said = process_->capturedStderr();
    while (!said.empty() && (said.back() == '\n' || said.back() == '\r')) said.pop_back();
    said.erase(0, said.find_last_of('\n') + 1);
    for (size_t at; (at = said.find(fileArgument_)) != std::string::npos;)
      said.replace(at, fileArgument_.size(), settings_.output);
    if (code == 0 && said.empty()) return "";
    const std::string how = code < 0   ? " (ended by a signal)"
                            : code > 0 ? " with exit code " + std::to_string(code)
                                       : "";
    return how + (said.empty() ? "" : ": " + said);
  }

  // The frames ffmpeg's progress report (-progress) counts at its end ("frame=N" before "progress=end"); -1
  // when the report did not reach its end.
  static long framesEncoded(const std::string& report) {
    const size_t end = report.rfind("progress=end");
    const size_t at = report.rfind("frame=", end);
    if (end == std::string::npos || at == std::string::npos) return -1;
    try {
      return std::stol(report.substr(at + 6));
    } catch (const std::exception&) {
      return -1;
    }
  }

  SinkSettings settings_;
  long framesWritten_ = 0;
  bool sixteenBits_;
  bool premultiplied_;
  TemporaryFile temporary_;
  std::string fileArgument_;  // the temporary file as ffmpeg names it
  std::unique_ptr<ChildProcess> process_;
  int32_t width_ = 0, height_ = 0;
  std::vector<unsigned char> bytes_;
  std::vector<float> floats_;
};

}  // namespace

VideoEncoding videoEncodingFor(const std::string& output, const VideoChoices& choices) {
  const OutputKind kind = outputKindFor(output);
  if (choices.crf && kind != OutputKind::Mp4)
    throw UsageError("--crf: sets the quality of H.264 in .mp4, not of " + output);
  if (choices.prores && kind != OutputKind::Mov)
    throw UsageError("--prores: sets the ProRes profile of a .mov, not of " + output);
  VideoEncoding encoding;
  encoding.codec =
      kind == OutputKind::Mp4 ? VideoCodec::H264 : choices.prores.value_or(VideoCodec::ProRes4444);
  encoding.crf = choices.crf.value_or(kDefaultCrf);
  return encoding;
}

std::vector<std::string> ffmpegArguments(const VideoEncoding& encoding, int width, int height,
                                         bool sixteenBits, const std::array<long, 2>& frameRate,
                                         const std::string& file) {
  std::vector<std::string> args = {
      "ffmpeg", "-hide_banner", "-loglevel", "error", "-f", "rawvideo", "-pix_fmt",
      sixteenBits ? "rgba64le" : "rgba", "-s", std::to_string(width) + "x" + std::to_string(height),
      "-framerate", std::to_string(frameRate[0]) + "/" + std::to_string(frameRate[1]), "-i", "pipe:0",
      // The frames encoded, counted at the end on standard output: fewer than were given is a failure.
      "-nostats", "-progress", "pipe:1"};
  const std::vector<std::string> encoder = encoderArguments(encoding);
  args.insert(args.end(), encoder.begin(), encoder.end());
  // Named through ffmpeg's file protocol, so that no part of the name reads as an option or a protocol. The
  // file exists (made empty under a unique name), hence -y.
  args.insert(args.end(), {"-y", "file:" + file});
  return args;
}

std::unique_ptr<FrameSink> makeVideoSink(const SinkSettings& settings) {
  return std::make_unique<VideoSink>(settings);
}

}  // namespace stratova::cli
