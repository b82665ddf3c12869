// The farm's movie job, `stratova encode`, encodes frames already written through the same video sink as
// `stratova render -o x.mp4`, and fails as it does: a frame missing or broken, ffmpeg's error output
// (a failed end of file exits 0), fewer frames encoded than given. Each failure leaves nothing under the
// movie's name and no temporary file. ffmpeg's misbehaviours are played by a stand-in on PATH.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "cmd/stratova_app.h"
#include "examples/sample_sources.h"
#include "imageio/frame_range.h"
#include "imageio/image_files.h"
#include "tests/imageio/straight_files.h"
#include "tests/imageio/test_folder.h"

namespace stratova::cli {
namespace {

namespace fs = std::filesystem;

// ffmpeg as it behaves when the disk fills at the file's end (an error printed, exit code 0), when it
// encodes fewer frames than it was given, or when it says nothing of what it encoded; it names its
// encoders as the real one does, reads every frame and writes something into its output.
constexpr const char* kStandInFfmpeg = R"(#!/bin/sh
case " $* " in *" -encoders "*) echo " V....D libx264              libx264 H.264"; exit 0 ;; esac
cat >/dev/null
for last in "$@"; do :; done
printf 'not a whole movie' >"${last#file:}"
case "$STANDIN_FFMPEG" in
  trailer) printf 'frame=6\nprogress=end\n'; echo "[out#0/mp4 @ 0x1] Error closing file ${last#file:}: No space left on device" >&2 ;;
  short) printf 'frame=3\nprogress=continue\nframe=3\nprogress=end\n' ;;
esac
exit 0
)";

class MovieJob : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = testFolder("stratova-movie-");
    fs::create_directories(dir / "bin");
    writeImageFile(path("logo.png"), straightOf(samples::logoWithHoles(48, 40)), 8);
    std::ofstream(path("shot.json"))
        << R"({"composition": {"width": 64, "height": 36, "frameRate": 10, "duration": 1},
        "source": "logo.png", "controls": {"Depth": 20}})";
    std::ostringstream out, err;
    ASSERT_EQ(runStratova({"render", "--scene", path("shot.json"), "--frames", "0-5", "-o",
                           path("frames/f_####.png"), "--quiet"},
                          out, err),
              0)
        << err.str();
    std::ofstream(path("bin/ffmpeg")) << kStandInFfmpeg;
    fs::permissions(path("bin/ffmpeg"), fs::perms::owner_all);
    savedPath = getenv("PATH") ? getenv("PATH") : "";
  }
  void TearDown() override {
    setenv("PATH", savedPath.c_str(), 1);
    unsetenv("STANDIN_FFMPEG");
    fs::remove_all(dir);
  }

  std::string path(const std::string& name) const { return (dir / name).string(); }

  int encode(std::string& message) {
    std::ostringstream out, err;
    const int code = runStratova({"encode", "--scene", path("shot.json"), "--frames", "0-5", "-i",
                                  path("frames/f_####.png"), "-o", path("movie/shot.mp4"), "--quiet"},
                                 out, err);
    message = err.str();
    return code;
  }

  std::vector<std::string> movieFolder() const {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir / "movie"))
      names.push_back(entry.path().filename().string());
    return names;
  }

  fs::path dir;
  std::string savedPath;
};

TEST_F(MovieJob, EveryFailureLeavesNoMovie) {
  fs::create_directories(dir / "movie");
  struct Case {
    const char* what;
    const char* ffmpeg;  // the stand-in's behaviour
    void (*spoil)(const fs::path& frames);
    int code;
    const char* says;
  };
  const std::vector<Case> cases = {
      {"a frame missing", "silent", [](const fs::path& f) { fs::remove(f / "f_0003.png"); }, 2, "f_0003.png"},
      {"a frame cut short", "silent", [](const fs::path& f) { fs::resize_file(f / "f_0004.png", 40); }, 2,
       "f_0004.png"},
      {"the file's end not written (exit code 0)", "trailer", nullptr, 1, "No space left on device"},
      {"fewer frames encoded than given", "short", nullptr, 1, "ffmpeg encoded 3 of the 6 frames"},
      {"no word of the frames encoded", "silent", nullptr, 1, "ffmpeg encoded an unknown number of the 6"},
  };
  for (const Case& c : cases) {
    fs::remove_all(dir / "spoilt");
    fs::copy(dir / "frames", dir / "spoilt");
    if (c.spoil) c.spoil(dir / "frames");
    setenv("PATH", (path("bin") + ":" + savedPath).c_str(), 1);
    setenv("STANDIN_FFMPEG", c.ffmpeg, 1);
    std::string message;
    EXPECT_EQ(encode(message), c.code) << c.what << ": " << message;
    EXPECT_NE(message.find(c.says), std::string::npos) << c.what << ": " << message;
    EXPECT_TRUE(movieFolder().empty()) << c.what << ": left " << movieFolder().front();
    setenv("PATH", savedPath.c_str(), 1);
    fs::remove_all(dir / "frames");
    fs::rename(dir / "spoilt", dir / "frames");
  }
}

TEST_F(MovieJob, EncodesTheFramesAsARenderWould) {
  if (std::system("ffmpeg -hide_banner -loglevel error -encoders >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "ffmpeg is not installed";
  fs::create_directories(dir / "movie");
  std::string message;
  ASSERT_EQ(encode(message), 0) << message;
  EXPECT_EQ(movieFolder(), std::vector<std::string>{"shot.mp4"});
  // The movie refuses to be one of its own frames.
  std::ostringstream out, err;
  EXPECT_EQ(runStratova({"encode", "--scene", path("shot.json"), "--frames", "0-5", "-i",
                         path("frames/f_####.mp4"), "-o", path("frames/f_0002.mp4")},
                        out, err),
            2);
  EXPECT_NE(err.str().find("frame 2"), std::string::npos) << err.str();
}

}  // namespace
}  // namespace stratova::cli
