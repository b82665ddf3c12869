/*
 * Builds the ffmpeg output arguments for a video encoding, names codecs, describes H.264's
 * padding, refuses frame lists with gaps, and checks that ffmpeg and the needed encoder are
 * present. encoderArguments picks the pixel format for the codec, hands it to filters for the
 * "-vf" chain, then appends the colour tags and the container. requireFfmpeg runs ffmpeg once and
 * reads its list of encoders.
 */
#include "sequence/video_encoding.h"

#include <algorithm>

#include "imageio/tool_errors.h"
#include "sequence/child_process.h"

namespace stratova::cli {

namespace {

// What ffmpeg makes of each frame before the encoder: straight colour laid over black when the codec keeps
// no alpha, H.264's odd side padded, then Y'CbCr by the BT.709 matrix in video range (swscale's exact
// rounding and full chroma interpolation), the frames marked as such, and the pixel aspect.
std::string filters(const VideoEncoding& e, const std::string& pixelFormat) {
  std::string chain;
  // Only straight input into a codec without alpha is laid over black; ProRes 4444 keeps straight
  // colour and its alpha.
  if (e.premultiplyInput && !keepsAlpha(e.codec)) chain += "premultiply=inplace=1,";
  // Odd sides round up to even, e.g. 95 x 53 becomes 96 x 54; even sides stay unchanged.
  if (e.codec == VideoCodec::H264) chain += "pad=ceil(iw/2)*2:ceil(ih/2)*2:color=black,";
  chain += "scale=out_color_matrix=bt709:out_range=tv:flags=accurate_rnd+full_chroma_int,";
  chain += "format=" + pixelFormat + ",";
  chain += "setparams=range=tv:color_primaries=bt709:color_trc=bt709:colorspace=bt709,";
  // setsar reads the ratio as a number: a largest denominator of at least the ratio's own gives it back.
  const auto [num, den] = e.pixelAspect;
  // E.g. 4/3 gives max 100, while 1000/999 gives max 1000, so the ratio is not reduced to a
  // coarser fraction.
  chain += "setsar=" + std::to_string(num) + "/" + std::to_string(den) +
           ":max=" + std::to_string(std::max({100, num, den}));
  return chain;
}

}  // namespace

bool keepsAlpha(VideoCodec codec) {
  return codec == VideoCodec::ProRes4444;
}

VideoCodec proresProfileNamed(const std::string& text) {
  if (text == "4444") return VideoCodec::ProRes4444;
  if (text == "422hq") return VideoCodec::ProRes422Hq;
  throw UsageError("--prores: '" + text + "' is not a ProRes profile (use 4444 or 422hq)");
}

std::string codecName(VideoCodec codec) {
  switch (codec) {
    case VideoCodec::H264:
      return "H.264";
    case VideoCodec::ProRes4444:
      return "ProRes 4444";
    case VideoCodec::ProRes422Hq:
      return "ProRes 422 HQ";
  }
  // Reached only by a value outside the three enumerators, since the switch returns for each of
  // them.
  return "";
}

std::vector<std::string> encoderArguments(const VideoEncoding& e) {
  std::vector<std::string> args;
  std::string pixelFormat;
  if (e.codec == VideoCodec::H264) {
    pixelFormat = "yuv420p";
    args = {"-c:v", "libx264", "-crf", std::to_string(e.crf)};
  } else {
    const bool alpha = keepsAlpha(e.codec);
    // 4444 gets a 10-bit alpha plane at full chroma; 422 HQ gets 10-bit 4:2:2 with no alpha.
    pixelFormat = alpha ? "yuva444p10le" : "yuv422p10le";
    args = {"-c:v", "prores_ks", "-profile:v", alpha ? "4444" : "hq"};
  }
  // "-vf" goes at the front, so the list reads filters, encoder, tags, container.
  args.insert(args.begin(), {"-vf", filters(e, pixelFormat)});
  // The colour tags in the stream and the container: BT.709 primaries, transfer and matrix, video range.
  args.insert(args.end(), {"-pix_fmt", pixelFormat, "-colorspace", "bt709", "-color_primaries", "bt709",
                           "-color_trc", "bt709", "-color_range", "tv"});
  // "+faststart" puts the mp4's index before the media data.
  if (e.codec == VideoCodec::H264)
    args.insert(args.end(), {"-movflags", "+faststart", "-f", "mp4"});
  else
    args.insert(args.end(), {"-f", "mov"});
  return args;
}

std::string paddingNote(VideoCodec codec, int width, int height) {
  // ProRes, or H.264 with both sides even, needs no note.
  if (codec != VideoCodec::H264 || (width % 2 == 0 && height % 2 == 0)) return "";
  // Adding width % 2 rounds an odd side up: 95 x 54 gives w 96 and h 54, so only the column text
  // is set and no " and " joins the two.
  const int w = width + width % 2, h = height + height % 2;
  const std::string column = w != width ? "a black column on the right" : "";
  const std::string row = h != height ? "a black row at the bottom" : "";
  return ", padded to " + std::to_string(w) + " x " + std::to_string(h) + " with " + column +
         (column.empty() || row.empty() ? "" : " and ") + row + ": " + codecName(codec) +
         " 4:2:0 needs even sides";
}

void checkVideoFrames(const std::string& flag, const std::string& text, const std::vector<long>& frames) {
  // In a sorted list with each frame once, it is one run exactly when last - first + 1 equals the
  // count: 10..14 with 5 frames passes, {1,5,9} gives 9 against 3 and throws. An empty list
  // passes.
  if (frames.empty() || frames.back() - frames.front() + 1 == static_cast<long>(frames.size())) return;
  throw UsageError(flag + ": the frames " + text +
                   " have a step or a gap, and a video plays every frame at the composition's rate; give "
                   "one run A-B (or render image files)");
}

void requireFfmpeg(VideoCodec codec) {
  const std::string hint =
      " (video files are written through the ffmpeg program; without it, render image files)";
  std::string encoders, said;
  int code = 0;
  // A RenderError from starting or waiting on ffmpeg is rethrown with the hint appended.
  try {
    ChildProcess ffmpeg({"ffmpeg", "-hide_banner", "-loglevel", "error", "-encoders"},
                        ChildProcess::kCaptureStdout | ChildProcess::kCaptureStderr);
    code = ffmpeg.wait();
    encoders = ffmpeg.capturedStdout();
    said = ffmpeg.capturedStderr();
  } catch (const RenderError& e) {
    throw RenderError(e.what() + hint);
  }
  if (code != 0) {
    // Only the first line of what ffmpeg printed goes into the message.
    said = said.substr(0, said.find('\n'));
    throw RenderError(
        "ffmpeg does not run: asked for its encoders, it " +
        (code < 0 ? std::string("was ended by a signal") : "exited with " + std::to_string(code)) +
        (said.empty() ? "" : ": " + said) + hint);
  }
  const std::string encoder = codec == VideoCodec::H264 ? "libx264" : "prores_ks";
  // The spaces on both sides require the whole name, so a longer encoder name that merely starts
  // with it does not match.
  if (encoders.find(" " + encoder + " ") == std::string::npos)
    throw RenderError("ffmpeg has no " + encoder + " encoder, which " + codecName(codec) +
                      " needs (Debian's ffmpeg has it)");
}

}  // namespace stratova::cli
