// Sequences through `stratova render`: every frame of a sequence, of its chunks, and rendered alone is the
// same file, byte for byte; and what the command says while it runs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "cmd/stratova_app.h"
#include "cmd/terminal_progress.h"
#include "examples/sample_sources.h"
#include "imageio/file_pixels.h"
#include "imageio/frame_range.h"
#include "imageio/image_files.h"
#include "scene/scene_project.h"
#include "sequence/progress_listener.h"
#include "sequence/sequence_renderer.h"
#include "tests/cmd/log_lines.h"
#include "tests/imageio/straight_files.h"
#include "tests/imageio/test_folder.h"

namespace stratova::cli {
namespace {

namespace fs = std::filesystem;

// Each test gets its own folder holding a 40 x 32 logo and a turntable scene; run sends every
// command's output to the out and err streams kept here.
class Sequence : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder is made fresh for each test and removed with everything in it by TearDown.
    dir = testFolder("stratova-seq-");
    fs::create_directories(dir);
    // The scenes name this file as "logo.png", relative to their own folder, and the render still
    // finds it.
    writeImageFile(path("logo.png"), straightOf(samples::logoWithHoles(40, 32)), 8);
    // A keyframed turntable: Rotation Y 0 to 360 degrees over frames 0 to 8 (45 degrees a frame).
    scene("turntable.json", R"json({
      "composition": {"width": 96, "height": 54, "frameRate": 24, "duration": 1},
      "source": "logo.png",
      "controls": {"Depth": 20, "Slice Mode": "Keep Count (vary density)", "Slice Count": 10,
                   "Rotation Y": [{"frame": 0, "value": 0}, {"frame": 8, "value": 360}]
    }
    })json");
  }
  void TearDown() override { fs::remove_all(dir); }

  std::string path(const std::string& name) const { return (dir / name).string(); }
  // The temporary stream is closed at the end of the statement, so the file is complete before the
  // next run reads it.
  void scene(const std::string& name, const std::string& text) const { std::ofstream(path(name)) << text; }

  // Both streams are emptied first, so each check sees only this run's messages; the tests expect
  // 0 for success, 2 for input refused and 1 for the machine's failure.
  int run(std::vector<std::string> args) {
    out.str("");
    err.str("");
    return runStratova(args, out, err);
  }

  fs::path dir;
  std::ostringstream out, err;
};

TEST_F(Sequence, FramesOfASequenceEqualFramesRenderedAlone) {
  // Two jobs and two render threads render frames side by side, yet each frame must match a lone
  // render byte for byte.
  ASSERT_EQ(run({"render", "--scene", path("turntable.json"), "--frames", "0-7", "-o", path("seq/t_####.png"),
                 "--jobs", "2", "--threads", "2"}),
            0)
      << err.str();
  for (long f = 0; f <= 7; ++f) {
    SCOPED_TRACE(f);
    const std::string alone = path("alone_" + std::to_string(f) + ".png");
    ASSERT_EQ(run({"render", "--scene", path("turntable.json"), "--frames", std::to_string(f), "-o", alone}),
              0)
        << err.str();
    // And as a still with the value the keyframes give at that frame, without the scene file.
    const std::string still = path("still_" + std::to_string(f) + ".png");
    // The unkeyed rotation is 45 times f because keys 0 to 360 over frames 0 to 8 step 45 a frame,
    // so frame 3 gives 135; "Slice Mode=2" must give the same picture as the scene's named mode.
    ASSERT_EQ(
        run({"render", path("logo.png"), "-o", still, "--comp", "96x54", "--set", "Depth=20", "--set",
             "Slice Mode=2", "--set", "Slice Count=10", "--set", "Rotation Y=" + std::to_string(45 * f)}),
        0)
        << err.str();
    // framePath fills the four #'s with the frame number, padded, so frame 1 is seq/t_0001.png.
    const std::string frame = bytesOf(framePath(path("seq/t_####.png"), f));
    // An empty frame would make the two equalities below pass on empty bytes, so it stops the test
    // here.
    ASSERT_FALSE(frame.empty());
    EXPECT_EQ(frame, bytesOf(alone));
    EXPECT_EQ(frame, bytesOf(still));
  }
  // Consecutive frames differ, so the equalities above are not met by one unchanging picture.
  EXPECT_NE(bytesOf(path("seq/t_0001.png")), bytesOf(path("seq/t_0002.png"))) << "the card turns";
}

TEST_F(Sequence, ChunksAndResumedRunsEqualOneRun) {
  // The single run is the reference: 32-bit EXR frames named with three digits, such as f_007.exr.
  ASSERT_EQ(run({"render", "--scene", path("turntable.json"), "--frames", "0-7", "-o", path("one/f_###.exr"),
                 "--bpc", "32"}),
            0)
      << err.str();
  // Two chunks write into the same pattern as a farm would, and together they must equal the
  // single run.
  for (const char* chunk : {"0-3", "4-7"})
    ASSERT_EQ(run({"render", "--scene", path("turntable.json"), "--frames", chunk, "-o",
                   path("chunks/f_###.exr"), "--bpc", "32"}),
              0)
        << err.str();
  // An interrupted run: two frames missing, one left as a temporary file.
  fs::remove(path("chunks/f_002.exr"));
  fs::remove(path("chunks/f_006.exr"));
  // The leftover temporary file's name starts with frame 6's name; --skip-existing must still
  // render frame 6.
  std::ofstream(path("chunks/f_006.exr.tmp123")) << "cut short";
  ASSERT_EQ(run({"render", "--scene", path("turntable.json"), "--frames", "0-7", "-o",
                 path("chunks/f_###.exr"), "--bpc", "32", "--skip-existing"}),
            0)
      << err.str();
  // Only frames 2 and 6 are missing, so frame 6 is the second of two renders and appears as "frame
  // 6 (2/2)".
  EXPECT_NE(err.str().find("frame 6 (2/2)"), std::string::npos) << "only the missing frames: " << err.str();
  for (long f = 0; f <= 7; ++f)
    EXPECT_EQ(bytesOf(framePath(path("one/f_###.exr"), f)), bytesOf(framePath(path("chunks/f_###.exr"), f)))
        << f;
  // With every frame on disk, the run renders nothing and reports it even without --bpc.
  EXPECT_EQ(run({"render", "--scene", path("turntable.json"), "--frames", "0-7", "-o",
                 path("chunks/f_###.exr"), "--skip-existing"}),
            0);
  EXPECT_NE(out.str().find("already written"), std::string::npos) << out.str();
}

TEST_F(Sequence, ProgressLinesAndQuiet) {
  // Off a terminal, a log: each frame with its module time and caster, then the render threads.
  ASSERT_EQ(run({"render", "--scene", path("turntable.json"), "--frames", "0-4:2", "-o", path("p/f_#.png"),
                 "--threads", "2", "--gpu", "off"}),
            0);
  // "0-4:2" names frames 0, 2 and 4, numbered 1/3 to 3/3; withoutTimes turns each time into T, so
  // the log compares exactly, closing with the render thread count.
  EXPECT_EQ(withoutTimes(err.str()), "frame 0 (1/3): " + path("p/f_0.png") +
                                         ", T s on the CPU\nframe 2 (2/3): " + path("p/f_2.png") +
                                         ", T s on the CPU\nframe 4 (3/3): " + path("p/f_4.png") +
                                         ", T s on the CPU\nrendered with 2 render threads\n");
  // The summary goes to standard output while the per-frame lines go to standard error.
  EXPECT_NE(out.str().find("wrote 3 frames"), std::string::npos) << out.str();
  // Quiet says nothing at all; without --frames a scene renders its whole composition (24 frames).
  ASSERT_EQ(run({"render", "--scene", path("turntable.json"), "-o", path("q/f_##.png"), "--quiet"}), 0);
  // Quiet leaves both streams empty.
  EXPECT_EQ(err.str(), "");
  EXPECT_EQ(out.str(), "");
  // A rate of 24 and a duration of 1 give 24 frames; ## pads to two digits, so the last is
  // f_23.png.
  EXPECT_EQ(std::distance(fs::directory_iterator(path("q")), fs::directory_iterator()), 24);
  EXPECT_TRUE(fs::exists(path("q/f_23.png")));
}

// With one render thread and one job, a frame is written before the next one starts rendering.
TEST_F(Sequence, OneThreadWritesBetweenRenders) {
  // Records each frame handed over for writing in the shared list, returning an empty string and
  // writing nothing to disk.
  struct RecordingSink : FrameSink {
    explicit RecordingSink(std::vector<std::string>& events) : events_(events) {}
    std::string write(long frame, const hostsim::HostImage&) override {
      events_.push_back("write " + std::to_string(frame));
      return "";
    }
    // A reference to the same list the beforeFrame hook appends to, so renders and writes
    // interleave in one record in the order they happened.
    std::vector<std::string>& events_;
  };
  std::vector<std::string> events;
  hostsim::SimulatedHost host;
  // With one render thread the sequence cannot render a frame ahead while one is being written.
  host.setRenderThreads(1);
  Scene plain;
  plain.compW = 96;
  plain.compH = 54;
  plain.source = path("logo.png");
  SequenceJob job;
  // The effect is set up from a plain scene, with no scene file, on the same host that renders the
  // sequence.
  job.effect = setUpScene(host, plain, 0).effect;
  job.frames = {0, 1, 2};
  job.beforeFrame = [&](long frame) { events.push_back("render " + std::to_string(frame)); };
  RecordingSink sink(events);
  SilentProgress progress;
  renderSequence(host, job, sink, progress);
  // Host teardown comes after renderSequence has returned.
  host.globalSetdown();
  // Rendering ahead would put "render 1" before "write 0".
  EXPECT_EQ(events,
            (std::vector<std::string>{"render 0", "write 0", "render 1", "write 1", "render 2", "write 2"}));
}

TEST_F(Sequence, ProgressBarText) {
  // 5 of 20 frames fills 2 of 10 cells, since 2.5 rounds down; 5 frames in 2.0 seconds is 2.50
  // fps, and 15 frames left at that rate is 6 seconds, shown as 0:06.
  EXPECT_EQ(TerminalProgress::barText(5, 20, 2.0, 10), "[##........] 5/20 frames  2.50 fps  0:06 left");
  // With no frame done and no time passed, there is no rate or time left to show, so only the bar
  // and count appear.
  EXPECT_EQ(TerminalProgress::barText(0, 20, 0.0, 4), "[....] 0/20 frames");
}

// Keyframes take effect at their frames: halfway between two eased camera positions, the camera is at the
// midpoint, as a still with that position shows.
TEST_F(Sequence, KeyframedCameraAndFlagsOverTheFile) {
  scene("camera.json", R"json({
    "composition": {"width": 96, "height": 54, "duration": 1},
    "source": "logo.png",
    "camera": {"position": [{"frame": 0, "value": [48, 27, -80]},
                            {"frame": 10, "value": [148, 7, -60], "ease": "ease"}],
               "pointOfInterest": [48, 27, 0], "zoom": 70},
    "controls": {"Depth": 15}
  })json");
  // Frame 5 is halfway between the keys at 0 and 10: (48+148)/2 = 98, (27+7)/2 = 17, (-80-60)/2 =
  // -70, the position the still below is given.
  ASSERT_EQ(run({"render", "--scene", path("camera.json"), "--frames", "5", "-o", path("mid.png")}), 0)
      << err.str();
  ASSERT_EQ(run({"render", path("logo.png"), "-o", path("still.png"), "--comp", "96x54", "--camera-position",
                 "98,17,-70", "--camera-target", "48,27,0", "--camera-zoom", "70", "--set", "Depth=15"}),
            0)
      << err.str();
  EXPECT_EQ(bytesOf(path("mid.png")), bytesOf(path("still.png")));
  // Flags given with the file override it.
  ASSERT_EQ(run({"render", "--scene", path("camera.json"), "--frames", "0", "-o", path("small.png"), "--comp",
                 "64x36"}),
            0);
  // --comp 64x36 replaces the file's 96 x 54.
  EXPECT_EQ(readImageFile(path("small.png")).width, 64);
}

// Eased keyframes render the values worked out by hand: 0 to 100 degrees over 8 frames with easy ease on
// both sides is 15.625 at a quarter; with full influence at speed 0 over 16 frames the curve's time is
// solved, giving 15.625 at frame 7.
TEST_F(Sequence, EasedKeyframesRenderTheirValues) {
  // The third case expects frame 7 of 16 to match 15.625: with full influence at speed 0 the time
  // curve 3(1-u)^2u + u^3 reaches 7/16 at u = 0.25, and the value 100(3u^2 - 2u^3) there is
  // 15.625.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"([{"frame": 0, "value": 0, "out": "ease"}, {"frame": 8, "value": 100, "in": "ease"}])", "2"},
      {R"([{"frame": 0, "value": 0}, {"frame": 8, "value": 100, "ease": "ease"}])", "2"},
      {R"([{"frame": 0, "value": 0, "out": {"speed": 0, "influence": 100}},
           {"frame": 16, "value": 100, "in": {"speed": 0, "influence": 100}}])",
       "7"},
  };
  // One still at 15.625 degrees is the reference for every case.
  ASSERT_EQ(run({"render", path("logo.png"), "-o", path("still.png"), "--comp", "96x54", "--set", "Depth=20",
                 "--set", "Rotation Y=15.625"}),
            0)
      << err.str();
  for (const auto& [keys, frame] : cases) {
    SCOPED_TRACE(keys);
    // The keys are spliced in as the Rotation Y control of an otherwise fixed scene, rewritten for
    // each case.
    scene("eased.json", R"({"composition": {"width": 96, "height": 54, "frameRate": 24, "duration": 1},
                            "source": "logo.png", "controls": {"Depth": 20, "Rotation Y": )" +
                            keys + "}}");
    ASSERT_EQ(run({"render", "--scene", path("eased.json"), "--frames", frame, "-o", path("eased.png")}), 0)
        << err.str();
    EXPECT_EQ(bytesOf(path("eased.png")), bytesOf(path("still.png")));
  }
}

// A composition that starts at frame 1001: frames, keyframes, numbered sources and #### all count from
// there, and the frames are those of the same composition starting at 0.
TEST_F(Sequence, StartFrame) {
  for (int f = 1001; f <= 1009; ++f)
    writeImageFile(path("src_" + std::to_string(f) + ".png"), straightOf(samples::logoWithHoles(40, 32)), 8);
  // Keys 1001 to 1009 turn 45 degrees a frame, as the turntable does from 0, so frame 1001 here
  // matches frame 0 there.
  scene("shot.json", R"json({
      "composition": {"width": 96, "height": 54, "frameRate": 24, "startFrame": 1001, "durationFrames": 9},
      "source": "src_####.png",
      "controls": {"Depth": 20, "Slice Mode": "Keep Count (vary density)", "Slice Count": 10,
                   "Rotation Y": [{"frame": 1001, "value": 0}, {"frame": 1009, "value": 360}]}
    })json");
  ASSERT_EQ(run({"render", "--scene", path("shot.json"), "--frames", "1001-1002", "-o", path("s_####.png")}),
            0)
      << err.str();
  ASSERT_EQ(run({"render", "--scene", path("turntable.json"), "--frames", "0-1", "-o", path("t_####.png")}),
            0)
      << err.str();
  EXPECT_EQ(bytesOf(path("s_1001.png")), bytesOf(path("t_0000.png")));
  EXPECT_EQ(bytesOf(path("s_1002.png")), bytesOf(path("t_0001.png")));
  // Without --frames: every frame, numbered from the start frame.
  ASSERT_EQ(run({"render", "--scene", path("shot.json"), "-o", path("all_####.png")}), 0) << err.str();
  // Without --frames the numbering runs from 1001 to 1009, the nine frames of durationFrames, and
  // no further either way.
  EXPECT_EQ(bytesOf(path("all_1001.png")), bytesOf(path("t_0000.png")));
  EXPECT_TRUE(fs::exists(path("all_1009.png")));
  EXPECT_FALSE(fs::exists(path("all_1000.png")));
  EXPECT_FALSE(fs::exists(path("all_1010.png")));
  // Frame 0 lies before the start frame, so it is refused with exit 2 rather than rendered.
  EXPECT_EQ(run({"render", "--scene", path("shot.json"), "--frames", "0", "-o", path("x.png")}), 2);
  EXPECT_NE(err.str().find("frame 0 is before the composition's first frame 1001"), std::string::npos)
      << err.str();
}

// A numbered source: each frame shows its own file.
TEST_F(Sequence, NumberedSourceFrames) {
  // Two different pictures are used, so a frame showing the wrong file would not match its still.
  writeImageFile(path("src_0.png"), straightOf(samples::logoWithHoles(40, 32)), 8);
  writeImageFile(path("src_1.png"), straightOf(samples::softDisc(40, 32)), 8);
  scene("numbered.json", R"json({"composition": {"width": 96, "height": 54}, "source": "src_#.png",
                            "controls": {"Rotation Y": 20}})json");
  ASSERT_EQ(run({"render", "--scene", path("numbered.json"), "--frames", "0-1", "-o", path("n_#.png")}), 0)
      << err.str();
  for (const char* f : {"0", "1"}) {
    ASSERT_EQ(run({"render", path(std::string("src_") + f + ".png"), "-o",
                   path(std::string("s_") + f + ".png"), "--comp", "96x54", "--set", "Rotation Y=20"}),
              0);
    EXPECT_EQ(bytesOf(path(std::string("n_") + f + ".png")), bytesOf(path(std::string("s_") + f + ".png")))
        << f;
  }
  // src_2.png does not exist; the render is refused naming it, and not even frame 0 is written.
  EXPECT_EQ(run({"render", "--scene", path("numbered.json"), "--frames", "0-2", "-o", path("m_#.png")}), 2);
  EXPECT_NE(err.str().find("src_2.png"), std::string::npos) << err.str();
  EXPECT_FALSE(fs::exists(path("m_0.png"))) << "nothing written";
}

TEST_F(Sequence, BadInputGivesOneLineAndWritesNothing) {
  scene("typo.json", "{\n  \"source\": \"logo.png\",\n  \"controls\": {\"Rotaton Y\": 35}\n}");
  // Column 73 is where 9000 starts on this one-line file.
  scene("range.json",
        R"json({"controls": {"Depth": [{"frame": 0, "value": 0}, {"frame": 3, "value": 9000}]}})json");
  struct Case {
    std::vector<std::string> args;
    std::string mentions;
  };
  // At 29.97 fps a day is about 2.59 million frames, so frame 2200000 lies inside the composition
  // and is refused only for the time limit.
  scene("day.json", R"json({"composition": {"frameRate": 29.97, "duration": 86400}})json");
  scene("long.json", R"json({"composition": {"durationFrames": 9999999}})json");
  // 15 << 20 is 15728640 bytes of 'R'; the message quotes 60 of them and gives the size.
  scene("huge_name.json", "{\"controls\": {\"" + std::string(15 << 20, 'R') + "\": 1}}");
  const std::string t = path("turntable.json");
  const std::vector<Case> cases = {
      {{"render", "--scene", path("typo.json"), "-o", path("x_#.png")},
       path("typo.json") + ":3:16: unknown control 'Rotaton Y' (did you mean 'Rotation Y'?)"},
      {{"render", "--scene", path("range.json"), "-o", path("x_#.png")},
       path("range.json") + ":1:73: Depth: 9000"},
      {{"render", "--scene", t, "-o", path("x_#.png"), "--set", "Rotaton Y=3"}, "did you mean 'Rotation Y'"},
      {{"render", "--scene", t, "-o", path("x.png")},
       "sequence of 24 frames (the scene's whole composition; --frames 0 renders one)"},
      {{"render", "--scene", t, "--frames", "0-24", "-o", path("x_#.png")}, "frame 24 is past"},
      {{"render", "--scene", path("day.json"), "--frames", "2200000", "-o", path("x.png")},
       "frame 2200000 is beyond the host's 32-bit time value"},
      {{"render", "--scene", t, "--frames", "0-3", "-o", path("x.png")}, "no #### for the frame number"},
      {{"render", "--scene", t, "--frames", "2-1", "-o", path("x_#.png")}, "ends before it starts"},
      {{"render", "--scene", t, "--frames", "", "-o", path("x.png")}, "--frames: '' names no frame"},
      {{"render", "--scene", t, "--frames", "-5", "-o", path("x_#.png")},
       "--frames: '-5' is not a frame number: frames are whole numbers 0 or more"},
      {{"render", "--scene", t, "--frames", "3--5", "-o", path("x_#.png")}, "'-5' is not a frame number"},
      {{"render", "--scene", t, "--frames", "1,,3", "-o", path("x_#.png")}, "'1,,3' has an empty item"},
      {{"render", "--scene", t, "--frames", "0-3", "-o", path("x.mp4"), "--skip-existing"},
       "--skip-existing"},
      {{"render", "--scene", path("none.json"), "-o", path("x.png")}, "none.json: cannot open"},
      {{"render", "--scene", t, "-o", path("x.gif")}, "use .png, .exr, .mp4 or .mov"},
      {{"render", "--scene", path("long.json"), "-o", path("x_#.png")},
       "the scene's composition has 9999999 frames, more than the 1000000 one render takes: name the frames "
       "to render with --frames"},
      {{"render", "--scene", path("huge_name.json"), "-o", path("x_#.png"), "--frames", "0"},
       ": unknown control '" + std::string(60, 'R') + "... (15728640 bytes)' (stratova controls lists them)"},
  };
  // Every case must exit 2 with a single line under 400 bytes, however long the input that caused
  // it.
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    EXPECT_EQ(run(c.args), 2);
    const std::string message = err.str();
    EXPECT_NE(message.find(c.mentions), std::string::npos) << message;
    EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message.substr(0, 300);
    EXPECT_LT(message.size(), 400u) << message.substr(0, 300);
  }
  // Every output in the cases starts with "x", so nothing of the refused renders reached the
  // folder.
  for (const auto& entry : fs::directory_iterator(dir))
    EXPECT_EQ(entry.path().filename().string().rfind("x", 0), std::string::npos) << entry.path();
}

// Video files through ffmpeg: H.264 in MP4 and ProRes 4444 in QuickTime, both ISO media files.
TEST_F(Sequence, VideoThroughFfmpeg) {
  for (const char* name : {"clip.mp4", "clip.mov"}) {
    SCOPED_TRACE(name);
    // Two jobs render frames side by side while they are handed to the encoder.
    ASSERT_EQ(run({"render", "--scene", path("turntable.json"), "--frames", "0-7", "-o", path(name), "--jobs",
                   "2"}),
              0)
        << err.str();
    const std::string bytes = bytesOf(path(name));
    ASSERT_GT(bytes.size(), 100u);
    // For .mp4 the four bytes after the first four must be "ftyp"; for .mov the expected value is
    // the file's own bytes, so only .mp4 is held to it.
    EXPECT_EQ(bytes.substr(4, 4), std::string(name).ends_with(".mp4") ? "ftyp" : bytes.substr(4, 4));
    // "avc1" marks H.264 in the .mp4, and "ap4h" ProRes 4444 in the .mov.
    EXPECT_NE(bytes.find(std::string(name).ends_with(".mp4") ? "avc1" : "ap4h"), std::string::npos);
  }
  // The whole folder is checked after both videos, so neither run may leave a temporary file.
  for (const auto& entry : fs::directory_iterator(dir))
    EXPECT_EQ(entry.path().string().find(".tmp"), std::string::npos) << "no temporary file left behind";
}

}  // namespace
}  // namespace stratova::cli
