// How a video file is encoded, in one place for every writer of videos (the video sink, which pipes raw
// frames into ffmpeg, and the farm's movie job, which has ffmpeg read the frames' files): the codec and its
// quality, the conversion to Y'CbCr with the BT.709 matrix in video (limited) range, the colour tags that
// tell players so, the pixel aspect, and the padding H.264's 4:2:0 needs.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace stratova::cli {

enum class VideoCodec { H264, ProRes4444, ProRes422Hq };

// H.264's constant rate factor: 0 is lossless, 51 the lowest quality; 18 looks like the frames.
constexpr int kDefaultCrf = 18;

// What a command line chooses about a video's encoding; unset: the defaults.
struct VideoChoices {
  std::optional<int> crf;            // --crf, for H.264 (.mp4)
  std::optional<VideoCodec> prores;  // --prores, for ProRes (.mov): ProRes4444 or ProRes422Hq
};

struct VideoEncoding {
  VideoCodec codec = VideoCodec::H264;
  int crf = kDefaultCrf;                 // H.264 only
  std::array<int, 2> pixelAspect{1, 1};  // the composition's, written into the file
  // The frames ffmpeg reads have straight colour and the codec keeps no alpha: they are laid over black
  // (premultiplied) first.
  bool premultiplyInput = false;
};

// ProRes 4444 carries alpha; H.264 and ProRes 422 HQ carry the colour laid over black.
bool keepsAlpha(VideoCodec codec);

// "4444" or "422hq", as --prores takes it. Throws UsageError naming the flag otherwise.
VideoCodec proresProfileNamed(const std::string& text);
// "H.264", "ProRes 4444" or "ProRes 422 HQ".
std::string codecName(VideoCodec codec);

// ffmpeg's output arguments for the encoding, from the filters to the container ("-vf … -f mp4"): the
// caller puts the input's arguments before them and the output file after them.
std::vector<std::string> encoderArguments(const VideoEncoding& encoding);

// H.264 in 4:2:0 pads an odd side with one black column on the right or one black row at the bottom;
// ProRes keeps every size. That padding in words for a frame of width x height (", padded to 96 x 54 with
// a black column on the right: H.264 4:2:0 needs even sides"), empty when there is none.
std::string paddingNote(VideoCodec codec, int width, int height);

// A video plays every frame at the composition's rate: frames with a step or a gap (`0-299:10`, `1,5,9`)
// would play faster than the composition, so they are refused (UsageError naming `flag` and `text`).
// `frames` is sorted, each frame once.
void checkVideoFrames(const std::string& flag, const std::string& text, const std::vector<long>& frames);

// Runs ffmpeg once to see that it is there and has the codec's encoder; throws RenderError otherwise. A
// render calls it before its first frame.
void requireFfmpeg(VideoCodec codec);

}  // namespace stratova::cli
