// Videos through `stratova render`, checked with ffmpeg and ffprobe as a player or a finishing artist would
// see them: the colours of the rendered frame, the colour tags and pixel aspect in the file, the encoder's
// settings, an odd size's padding, the frames a video refuses, and ffmpeg looked for before any frame.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "cmd/stratova_app.h"
#include "imageio/image_files.h"
#include "sequence/child_process.h"
#include "sequence/video_encoding.h"
#include "tests/imageio/test_folder.h"

namespace stratova::cli {
namespace {

namespace fs = std::filesystem;

// 8-bit R, G, B, A pixels of a picture, rows top first.
struct Picture {
  int width = 0;
  int height = 0;
  std::string rgba;
  int at(int x, int y, int c) const {
    return static_cast<unsigned char>(rgba[(size_t(y) * width + x) * 4 + c]);
  }
};

// Runs a program (ffmpeg, ffprobe) to its end: what it printed on standard output.
std::string outputOf(const std::vector<std::string>& argv) {
  ChildProcess program(argv, ChildProcess::kCaptureStdout | ChildProcess::kCaptureStderr);
  EXPECT_EQ(program.wait(), 0) << argv[0] << ": " << program.capturedStderr();
  return program.capturedStdout();
}

// The first frame of a file as ffmpeg decodes it, with `filters` (none: as ffmpeg reads the file's tags).
Picture decoded(const std::string& file, int width, int height, const std::string& filters = "") {
  std::vector<std::string> argv = {"ffmpeg", "-v", "error", "-i", file, "-frames:v", "1"};
  if (!filters.empty()) argv.insert(argv.end(), {"-vf", filters});
  argv.insert(argv.end(), {"-f", "rawvideo", "-pix_fmt", "rgba", "-"});
  Picture picture{width, height, outputOf(argv)};
  EXPECT_EQ(picture.rgba.size(), size_t(width) * height * 4) << file;
  return picture;
}

// The first video stream's properties as ffprobe reports them, key to value.
std::map<std::string, std::string> probed(const std::string& file) {
  std::istringstream lines(outputOf(
      {"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
       "stream=codec_name,profile,pix_fmt,width,height,sample_aspect_ratio,color_range,color_space,color_"
       "transfer,color_primaries",
       "-of", "default=noprint_wrappers=1", file}));
  std::map<std::string, std::string> values;
  for (std::string line; std::getline(lines, line);)
    if (const size_t eq = line.find('='); eq != std::string::npos)
      values[line.substr(0, eq)] = line.substr(eq + 1);
  return values;
}

// PATH for the programs this process starts, as it was again when the test ends.
class ScopedPath {
 public:
  explicit ScopedPath(const std::string& path) : saved_(std::getenv("PATH") ? std::getenv("PATH") : "") {
    ::setenv("PATH", path.c_str(), 1);
  }
  ~ScopedPath() { ::setenv("PATH", saved_.c_str(), 1); }

 private:
  std::string saved_;
};

class Video : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = testFolder("stratova-video-");
    fs::create_directories(dir);
    // Two flat patches, (200, 30, 40) and (30, 90, 200), on a turned card with flat sides.
    FileImage patches;
    patches.width = 160;
    patches.height = 96;
    for (int y = 0; y < patches.height; ++y)
      for (int x = 0; x < patches.width; ++x) {
        const bool left = x < patches.width / 2;
        patches.rgba.insert(patches.rgba.end(), {(left ? 200 : 30) / 255.0f, (left ? 30 : 90) / 255.0f,
                                                 (left ? 40 : 200) / 255.0f, 1.0f});
      }
    writeImageFile(path("patches.png"), patches, 8);
    sceneFile("card.json", 256, 144, "1/1");
  }
  void TearDown() override { fs::remove_all(dir); }

  std::string path(const std::string& name) const { return (dir / name).string(); }
  void sceneFile(const std::string& name, int width, int height, const std::string& pixelAspect) const {
    std::ofstream(path(name)) << R"({"composition": {"width": )" << width << R"(, "height": )" << height
                              << R"(, "pixelAspect": ")" << pixelAspect
                              << R"(", "frameRate": 24, "duration": 1},
      "source": "patches.png", "controls": {"Depth": 30, "Rotation Y": 25}})";
  }

  int run(std::vector<std::string> args) {
    out.str("");
    err.str("");
    return runStratova(args, out, err);
  }

  fs::path dir;
  std::ostringstream out, err;
};

// The largest difference between the video's pixels and the still's, over H.264's 16 x 16 blocks whose
// pixels and four more on every side are one colour in the still (the codec's transform, 4:2:0 chroma and
// deblocking stay inside those). `overBlack` compares with the still's colour laid over black; else colour
// is compared where the still is opaque, and alpha everywhere. `opaque` counts the opaque pixels compared
// by their colour in the still.
using Colour = std::array<int, 3>;
int worstDifferenceInFlatBlocks(const Picture& still, const Picture& video, bool overBlack,
                                std::map<Colour, long>& opaque) {
  int worst = 0;
  opaque.clear();
  for (int by = 0; by < still.height / 16; ++by)
    for (int bx = 0; bx < still.width / 16; ++bx) {
      bool flat = true;
      for (int y = std::max(0, by * 16 - 4); flat && y < std::min(still.height, by * 16 + 20); ++y)
        for (int x = std::max(0, bx * 16 - 4); flat && x < std::min(still.width, bx * 16 + 20); ++x)
          for (int c = 0; c < 4; ++c) flat = flat && still.at(x, y, c) == still.at(bx * 16, by * 16, c);
      if (!flat) continue;
      for (int y = by * 16; y < by * 16 + 16; ++y)
        for (int x = bx * 16; x < bx * 16 + 16; ++x) {
          const int alpha = still.at(x, y, 3);
          for (int c = 0; c < 4; ++c) {
            int expected = still.at(x, y, c);
            if (overBlack) {
              if (c == 3) continue;
              expected = (expected * alpha + 127) / 255;
            } else if (c < 3 && alpha != 255) {
              continue;
            }
            worst = std::max(worst, std::abs(video.at(x, y, c) - expected));
          }
          if (alpha == 255) ++opaque[{still.at(x, y, 0), still.at(x, y, 1), still.at(x, y, 2)}];
        }
    }
  return worst;
}

// Every codec's first frame decodes to the still's colours within 3 of 255 in flat areas, read as the file's
// tags say and read as BT.709 video range (as players take HD video): BT.601 would move (200, 30, 40) to
// about (214, 47, 37).
TEST_F(Video, DecodedFramesHaveTheStillsColours) {
  ASSERT_EQ(run({"render", "--scene", path("card.json"), "--frames", "0", "-o", path("still_#.png")}), 0)
      << err.str();
  const Picture still = decoded(path("still_0.png"), 256, 144);
  struct Case {
    std::vector<std::string> flags;
    std::string file;
    bool overBlack;
  };
  const std::vector<Case> cases = {{{}, "clip.mp4", true},
                                   {{"--crf", "23"}, "crf23.mp4", true},
                                   {{}, "clip.mov", false},
                                   {{"--prores", "422hq"}, "hq.mov", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::vector<std::string> args = {"render", "--scene", path("card.json"), "--frames",
                                     "0-1",    "-o",      path(c.file)};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    ASSERT_EQ(run(args), 0) << err.str();
    for (const std::string filters : {"", "scale=in_color_matrix=bt709:in_range=tv"}) {
      SCOPED_TRACE(filters);
      std::map<Colour, long> opaque;
      EXPECT_LE(
          worstDifferenceInFlatBlocks(still, decoded(path(c.file), 256, 144, filters), c.overBlack, opaque),
          3);
      // Among the colours compared are both patches, as the module draws them on the card's face, in whole
      // blocks.
      for (const Colour patch : {Colour{200, 30, 40}, Colour{30, 90, 200}}) {
        long pixels = 0;
        for (const auto& [colour, count] : opaque)
          if (std::abs(colour[0] - patch[0]) <= 2 && std::abs(colour[1] - patch[1]) <= 2 &&
              std::abs(colour[2] - patch[2]) <= 2)
            pixels += count;
        EXPECT_GE(pixels, 256) << patch[0] << ", " << patch[1] << ", " << patch[2];
      }
    }
  }
}

// The file says how to show it: BT.709 primaries, transfer and matrix in video range, the composition's
// pixel aspect, and the profile asked for; x264 records the CRF it encoded with.
TEST_F(Video, FilesAreTaggedWithColourPixelAspectAndProfile) {
  sceneFile("anamorphic.json", 96, 54, "10/11");
  struct Case {
    std::vector<std::string> flags;
    std::string file;
    std::map<std::string, std::string> stream;
    std::string crf;  // as x264 writes it among its options in the file (a lossless encoding as qp=0)
  };
  const std::vector<Case> cases = {
      {{}, "a.mp4", {{"codec_name", "h264"}, {"profile", "High"}, {"pix_fmt", "yuv420p"}}, "crf=18.0"},
      {{"--crf", "30"}, "b.mp4", {{"codec_name", "h264"}, {"pix_fmt", "yuv420p"}}, "crf=30.0"},
      {{"--crf", "0"}, "c.mp4", {{"codec_name", "h264"}, {"profile", "High 4:4:4 Predictive"}}, "qp=0"},
      {{}, "a.mov", {{"codec_name", "prores"}, {"profile", "4444"}, {"pix_fmt", "yuva444p12le"}}, ""},
      {{"--prores", "4444"}, "b.mov", {{"codec_name", "prores"}, {"profile", "4444"}}, ""},
      {{"--prores", "422hq"},
       "c.mov",
       {{"codec_name", "prores"}, {"profile", "HQ"}, {"pix_fmt", "yuv422p10le"}},
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::vector<std::string> args = {"render", "--scene",   path("anamorphic.json"), "--frames", "0-2",
                                     "-o",     path(c.file)};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    ASSERT_EQ(run(args), 0) << err.str();
    std::map<std::string, std::string> expected = c.stream;
    expected.insert({{"color_primaries", "bt709"},
                     {"color_transfer", "bt709"},
                     {"color_space", "bt709"},
                     {"color_range", "tv"},
                     {"sample_aspect_ratio", "10:11"},
                     {"width", "96"},
                     {"height", "54"}});
    const std::map<std::string, std::string> stream = probed(path(c.file));
    for (const auto& [key, value] : expected) {
      const auto found = stream.find(key);
      EXPECT_TRUE(found != stream.end() && found->second == value)
          << key << ": " << (found == stream.end() ? "missing" : found->second) << ", expected " << value;
    }
    const std::string bytes = bytesOf(path(c.file));
    if (!c.crf.empty()) {
      EXPECT_NE(bytes.find(c.crf), std::string::npos) << "x264's options in the file";
    }
    // The QuickTime/MP4 boxes for colour and pixel aspect, which players read before the stream.
    EXPECT_NE(bytes.find("colr"), std::string::npos);
    EXPECT_NE(bytes.find("pasp"), std::string::npos);
  }
}

// H.264's 4:2:0 pads an odd side with black and the closing line says so; ProRes keeps the size.
TEST_F(Video, AnOddSizeIsPaddedAsTheClosingLineSays) {
  sceneFile("odd.json", 95, 53, "1/1");
  ASSERT_EQ(run({"render", "--scene", path("odd.json"), "--frames", "0-1", "-o", path("odd.mp4")}), 0)
      << err.str();
  EXPECT_NE(out.str().find("wrote 2 frames to " + path("odd.mp4") +
                           " (95 x 53, padded to 96 x 54 with a black column on the right and a black row at "
                           "the bottom: H.264 4:2:0 needs even sides)\n"),
            std::string::npos)
      << out.str();
  EXPECT_EQ(probed(path("odd.mp4"))["width"], "96");
  EXPECT_EQ(probed(path("odd.mp4"))["height"], "54");
  // The card reaches every edge; the added column and row have black's luma (16 in video range), next to
  // the picture's much brighter one. (4:2:0 gives the added column its neighbour's chroma.)
  const std::string luma = outputOf({"ffmpeg", "-v", "error", "-i", path("odd.mp4"), "-frames:v", "1", "-vf",
                                     "extractplanes=y", "-f", "rawvideo", "-pix_fmt", "gray", "-"});
  ASSERT_EQ(luma.size(), 96u * 54u);
  auto y = [&](int col, int row) { return static_cast<unsigned char>(luma[size_t(row) * 96 + col]); };
  int added = 0, edge = 0;
  for (int row = 0; row < 54; ++row) {
    added = std::max<int>(added, y(95, row));
    edge = std::max<int>(edge, y(94, row));
  }
  for (int col = 0; col < 96; ++col) {
    added = std::max<int>(added, y(col, 53));
    edge = std::max<int>(edge, y(col, 52));
  }
  EXPECT_LE(added, 16 + 6);
  EXPECT_GE(edge, 60);

  ASSERT_EQ(run({"render", "--scene", path("odd.json"), "--frames", "0-1", "-o", path("odd.mov")}), 0)
      << err.str();
  EXPECT_NE(out.str().find(" (95 x 53)\n"), std::string::npos) << out.str();
  EXPECT_EQ(probed(path("odd.mov"))["width"], "95");

  struct Note {
    VideoCodec codec;
    int width, height;
    std::string says;
  };
  for (const Note& n : std::vector<Note>{
           {VideoCodec::H264, 96, 54, ""},
           {VideoCodec::H264, 95, 54,
            ", padded to 96 x 54 with a black column on the right: H.264 4:2:0 needs even sides"},
           {VideoCodec::H264, 96, 1,
            ", padded to 96 x 2 with a black row at the bottom: H.264 4:2:0 needs even sides"},
           {VideoCodec::ProRes422Hq, 95, 53, ""},
           {VideoCodec::ProRes4444, 1, 1, ""}})
    EXPECT_EQ(paddingNote(n.codec, n.width, n.height), n.says) << n.width << " x " << n.height;
}

// A video plays every frame at the composition's rate: a step or a gap is refused, as are flags the output
// does not take; nothing is written.
TEST_F(Video, StepsGapsAndMisplacedFlagsAreRefused) {
  struct Case {
    std::vector<std::string> flags;
    std::string file;
    std::string says;
  };
  const std::string steps = "have a step or a gap, and a video plays every frame at the composition's rate";
  const std::vector<Case> cases = {
      {{"--frames", "0-8:2"}, "x.mp4", "--frames: the frames 0-8:2 " + steps},
      {{"--frames", "0,2,4"}, "x.mov", "--frames: the frames 0,2,4 " + steps},
      {{"--frames", "0-3,5-7"}, "x.mp4", "--frames: the frames 0-3,5-7 " + steps},
      {{"--crf", "20"}, "x.mov", "--crf: sets the quality of H.264 in .mp4, not of"},
      {{"--crf", "20"}, "x_#.png", "--crf: sets the quality of H.264 in .mp4, not of"},
      {{"--prores", "422hq"}, "x.mp4", "--prores: sets the ProRes profile of a .mov, not of"},
      {{"--crf", "52"}, "x.mp4", "--crf"},
      {{"--crf", "-1"}, "x.mp4", "--crf"},
      {{"--prores", "422"}, "x.mov", "--prores"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    std::vector<std::string> args = {"render", "--scene", path("card.json"), "-o", path(c.file)};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    EXPECT_EQ(run(args), 2);
    EXPECT_NE(err.str().find(c.says), std::string::npos) << err.str();
    EXPECT_EQ(out.str(), "");
  }
  for (const auto& entry : fs::directory_iterator(dir))
    EXPECT_FALSE(entry.path().filename().string().starts_with("x")) << entry.path();
}

// ffmpeg is looked for before anything renders: a missing or broken ffmpeg, or one without the codec's
// encoder, is the machine's failure (exit 1) naming ffmpeg, reported before the first source frame is even
// read (here a damaged one, which a render would refuse with exit 2).
TEST_F(Video, FfmpegIsFoundBeforeAnyFrameRenders) {
  std::string png = bytesOf(path("patches.png"));
  std::ofstream(path("src_0.png"), std::ios::binary) << png.substr(0, png.size() * 2 / 3);
  std::ofstream(path("src_1.png"), std::ios::binary) << png;
  auto fakeFfmpeg = [&](const std::string& folder, const std::string& script) {
    fs::create_directories(path(folder));
    std::ofstream(path(folder + "/ffmpeg")) << "#!/bin/sh\n" << script;
    ::chmod(path(folder + "/ffmpeg").c_str(), 0755);
    return path(folder);
  };
  struct Case {
    std::string pathVariable;
    std::string file;
    std::string says;
  };
  const std::vector<Case> cases = {
      {path("nothing"), "x.mp4",
       "cannot run ffmpeg: No such file or directory (video files are written through"},
      {fakeFfmpeg("without_x264", "echo ' V....D prores_ks            Apple ProRes'\n"), "x.mp4",
       "ffmpeg has no libx264 encoder, which H.264 needs"},
      {fakeFfmpeg("without_prores", "echo ' V....D libx264              libx264 H.264'\n"), "x.mov",
       "ffmpeg has no prores_ks encoder, which ProRes 4444 needs"},
      {fakeFfmpeg("broken", "echo 'libavcodec.so.59: cannot open shared object file' >&2\nexit 127\n"),
       "x.mov",
       "ffmpeg does not run: asked for its encoders, it exited with 127: libavcodec.so.59: cannot open"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    const ScopedPath noFfmpeg(c.pathVariable);
    EXPECT_EQ(run({"render", path("src_#.png"), "--scene", path("card.json"), "--frames", "0-1", "-o",
                   path(c.file)}),
              1);
    EXPECT_NE(err.str().find(c.says), std::string::npos) << err.str();
    EXPECT_EQ(err.str().find("src_0.png"), std::string::npos) << "no frame was read: " << err.str();
    EXPECT_FALSE(fs::exists(path(c.file)));
  }
}

}  // namespace
}  // namespace stratova::cli
