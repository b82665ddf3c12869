/*
 * Sends a sequence's frames to an ffmpeg child process as raw RGBA on its standard input, which
 * encodes either H.264 in MP4 or ProRes 4444 in MOV. ffmpeg starts with the first frame written,
 * at that frame's size, and writes to a temporary file beside the output. finish closes the pipe,
 * waits, and renames the temporary file into place only when ffmpeg exits with 0. If the sink is
 * destroyed without finishing, the temporary file is removed, so a partial video never takes the
 * output's name.
 */
#include "cli/video_sink.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <random>

#include "cli/child_process.h"
#include "cli/cli_error.h"

namespace stratova::cli {

namespace {

class VideoSink : public FrameSink {
 public:
  VideoSink(const SinkSettings& settings, OutputKind kind)
      : settings_(settings),
        kind_(kind),
        // ProRes carries 10 or more bits: deeper frames go in with 16 bits per channel.
        sixteenBits_(kind == OutputKind::Mov && settings.bitsPerChannel > 8),
        // H.264 has no alpha: its colour is the premultiplied colour, the frame laid over black.
        premultiplied_(kind == OutputKind::Mp4 || settings.premultiplied) {
    // The temporary file sits in the output's folder, named after it with ".tmp" and a random
    // number (out.mp4 becomes out.mp4.tmp followed by digits), so finish only needs a rename.
    const std::filesystem::path target = std::filesystem::absolute(settings.output);
    temporary_ = target;
    temporary_.replace_filename(
        target.filename().string().append(".tmp").append(std::to_string(std::random_device{}())));
  }

  ~VideoSink() override {
    // finish resets process_, so a live process here means the video was not finished: ffmpeg is
    // let end and its partial file is deleted.
    if (!process_) return;
    process_->closeStdin();
    process_->wait();
    process_.reset();
    std::error_code ignored;
    std::filesystem::remove(temporary_, ignored);
  }

  std::string write(long, const hostsim::HostImage& image) override {
    // The frame number is not used; the first frame fixes the size, and every later frame is
    // converted at that size.
    if (!process_) {
      width_ = image.width();
      height_ = image.height();
      process_ = std::make_unique<ChildProcess>(
          ffmpegArguments(kind_, width_, height_, sixteenBits_, settings_.frameRate, temporary_.string()),
          ChildProcess::kPipeStdin);
    }
    convert(image);
    // A failed write means ffmpeg has stopped taking input, usually because it failed.
    if (!process_->write(bytes_.data(), bytes_.size()))
      throw RenderError(settings_.output + ": ffmpeg stopped reading frames");
    return settings_.output;
  }

  void finish() override {
    if (!process_) return;
    process_->closeStdin();
    const int code = process_->wait();
    process_.reset();
    std::error_code ec;
    // A negative code means ffmpeg was ended by a signal; in either failure the temporary file is
    // deleted before throwing.
    if (code != 0) {
      std::filesystem::remove(temporary_, ec);
      throw RenderError(
          settings_.output + ": ffmpeg failed" +
          (code < 0 ? std::string(" (ended by a signal)") : " with exit code " + std::to_string(code)));
    }
    // Only a fully encoded video is renamed; if the rename fails, the temporary file is removed
    // and the failure counts as bad output usage.
    std::filesystem::rename(temporary_, settings_.output, ec);
    if (ec) {
      std::filesystem::remove(temporary_, ec);
      throw UsageError(settings_.output + ": cannot write: " + ec.message());
    }
  }

 private:
  // The frame as R, G, B, A of 8 bits, or of 16 bits little-endian.
  void convert(const hostsim::HostImage& image) {
    // The buffer is resized for each frame but keeps the first frame's dimensions.
    const size_t channels = static_cast<size_t>(width_) * height_ * 4;
    bytes_.resize(channels * (sixteenBits_ ? 2 : 1));
    const double full = sixteenBits_ ? 65535.0 : 255.0;
    size_t i = 0;
    for (int32_t y = 0; y < height_; ++y)
      for (int32_t x = 0; x < width_; ++x) {
        // Channel 0 of the host image is alpha and channels 1 to 3 are colour; the bytes go out as
        // R, G, B, A.
        const float a = image.channel(x, y, 0);
        for (int c = 0; c < 4; ++c) {
          float v = c == 3 ? a : image.channel(x, y, c + 1);
          // For straight output the colour is divided by alpha and capped at 1 (0.25 at alpha 0.5
          // gives 0.5); zero alpha gives black.
          if (c < 3 && !premultiplied_) v = a > 0.0f ? std::min(v / a, 1.0f) : 0.0f;
          // NaN becomes 0 and everything else is clamped to [0, 1] before quantising.
          const double clamped = std::isnan(v) ? 0.0 : std::clamp(static_cast<double>(v), 0.0, 1.0);
          // Rounding to nearest: 0.5 gives 128 of 255, or 32768 of 65535.
          const auto q = static_cast<unsigned>(std::lround(clamped * full));
          if (sixteenBits_) {
            // Low byte first, matching the rgba64le pixel format given to ffmpeg: 32768 is written
            // as 0x00 then 0x80.
            bytes_[i++] = static_cast<unsigned char>(q & 0xff);
            bytes_[i++] = static_cast<unsigned char>(q >> 8);
          } else {
            bytes_[i++] = static_cast<unsigned char>(q);
          }
        }
      }
  }

  SinkSettings settings_;
  OutputKind kind_;
  bool sixteenBits_;
  bool premultiplied_;
  std::filesystem::path temporary_;
  std::unique_ptr<ChildProcess> process_;
  int32_t width_ = 0, height_ = 0;
  std::vector<unsigned char> bytes_;
};

}  // namespace

// The raw input format, size and frame rate (as numerator/denominator) must match the bytes
// convert writes, since ffmpeg reads the pipe with nothing else to go on.
std::vector<std::string> ffmpegArguments(OutputKind kind, int width, int height, bool sixteenBits,
                                         const std::array<long, 2>& frameRate, const std::string& file) {
  std::vector<std::string> args = {
      "ffmpeg",     "-hide_banner",
      "-loglevel",  "error",
      "-f",         "rawvideo",
      "-pix_fmt",   sixteenBits ? "rgba64le" : "rgba",
      "-s",         std::to_string(width) + "x" + std::to_string(height),
      "-framerate", std::to_string(frameRate[0]) + "/" + std::to_string(frameRate[1]),
      "-i",         "pipe:0"};
  if (kind == OutputKind::Mp4) {
    // 4:2:0 needs even sides: an odd last row or column is padded.
    args.insert(args.end(), {"-vf", "pad=ceil(iw/2)*2:ceil(ih/2)*2", "-c:v", "libx264", "-pix_fmt", "yuv420p",
                             "-movflags", "+faststart", "-f", "mp4"});
  } else {
    // ProRes 4444 at 10 bits keeps the alpha channel.
    args.insert(args.end(),
                {"-c:v", "prores_ks", "-profile:v", "4444", "-pix_fmt", "yuva444p10le", "-f", "mov"});
  }
  // Named through ffmpeg's file protocol, so that no part of the name reads as an option or a protocol.
  args.push_back("file:" + std::filesystem::absolute(file).string());
  return args;
}

std::unique_ptr<FrameSink> makeVideoSink(const SinkSettings& settings, OutputKind kind) {
  return std::make_unique<VideoSink>(settings, kind);
}

}  // namespace stratova::cli
