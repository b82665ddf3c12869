// The names of what `stratova render` writes: which existing files --skip-existing counts as written
// frames (and that it looks again right before each frame renders), where '#' stands for the frame number,
// and that an output is never one of the files the render reads.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "cmd/stratova_app.h"
#include "examples/sample_sources.h"
#include "imageio/frame_range.h"
#include "imageio/image_files.h"
#include "imageio/same_file.h"
#include "imageio/tool_errors.h"
#include "imageio/written_frame.h"
#include "tests/cmd/log_lines.h"
#include "tests/imageio/straight_files.h"
#include "tests/imageio/test_folder.h"

namespace stratova::cli {
namespace {

namespace fs = std::filesystem;

// Fixture for the tests that run the command: each test gets a fresh folder holding two sample
// images and a scene file, and `run` calls the command in this process with its output and error
// text captured.
class OutputPaths : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder is per test and TearDown removes it with everything in it, so each test may leave
    // links, fifos and folders behind.
    dir = testFolder("stratova-paths-");
    fs::create_directories(dir);
    writeImageFile(path("logo.png"), straightOf(samples::logoWithHoles(40, 32)), 8);
    writeImageFile(path("disc.png"), straightOf(samples::softDisc(40, 32)), 8);
    // A 48 x 27 composition, which is why the rendered frames below are checked for width 48 and
    // the messages say "(48 x 27)".
    text("shot.json", R"json({"composition": {"width": 48, "height": 27, "frameRate": 24, "duration": 1},
                             "source": "logo.png", "controls": {"Depth": 10, "Rotation Y": 30}})json");
  }
  void TearDown() override { fs::remove_all(dir); }

  std::string path(const std::string& name) const { return (dir / name).string(); }
  void text(const std::string& name, const std::string& contents) const {
    std::ofstream(path(name), std::ios::binary) << contents;
  }

  // Both streams are emptied first, so every assertion after a call sees only that call's messages
  // and not those of an earlier run in the same test.
  int run(const std::vector<std::string>& args) {
    out.str("");
    err.str("");
    return runStratova(args, out, err);
  }

  fs::path dir;
  std::ostringstream out, err;
};

// --- Which files are written frames ---

TEST_F(OutputPaths, OnlyANonEmptyRegularFileIsAWrittenFrame) {
  // The cases below cover every kind of name: a folder, a fifo, an empty file, a file with bytes,
  // links to each of the last two, and a link to nothing.
  fs::create_directory(path("folder.png"));
  ASSERT_EQ(::mkfifo(path("fifo.png").c_str(), 0644), 0);
  text("empty.png", "");
  text("done.png", "pixels");
  fs::create_symlink(path("done.png"), path("link-to-done.png"));
  fs::create_symlink(path("empty.png"), path("link-to-empty.png"));
  fs::create_symlink(path("gone.png"), path("dangling.png"));
  const std::vector<std::pair<std::string, bool>> cases = {
      {"missing.png", false},       {"folder.png", false},   {"fifo.png", false},
      {"empty.png", false},         {"done.png", true},      {"link-to-done.png", true},
      {"link-to-empty.png", false}, {"dangling.png", false}, {"done.png/f.png", false},
  };
  // Only "done.png" and the link to it count as written, so links are followed and the file they
  // reach must be regular and non-empty; a path through a regular file ("done.png/f.png") is a
  // plain "not written", not an error.
  for (const auto& [name, written] : cases) EXPECT_EQ(isWrittenFrame(path(name)), written) << name;

  // A path that cannot be examined is an error naming it, not an abort.
  fs::create_directory_symlink(path("loop"), path("loop"));
  try {
    isWrittenFrame(path("loop/f.png"));
    ADD_FAILURE() << "a loop of links was taken for an answer";
  } catch (const UsageError& e) {
    EXPECT_NE(std::string(e.what()).find(path("loop/f.png")), std::string::npos) << e.what();
  }
}

// A folder without permission (root passes every permission check, so the check runs as nobody).
TEST_F(OutputPaths, AFolderWithoutPermissionIsAMessage) {
  fs::create_directory(path("locked"));
  fs::permissions(path("locked"), fs::perms::none);
  const std::string frame = path("locked/f_0001.png");
  // The check runs in a forked child so that only the child drops its identity; the child reports
  // through its exit code, which the message at the end spells out.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The group is changed before the user, because once the process is no longer root it may not
    // change its group.
    if (::getuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
    try {
      isWrittenFrame(frame);
      ::_exit(1);
    } catch (const UsageError& e) {
      const std::string message = e.what();
      ::_exit(message.find(frame) != std::string::npos && message.find("ermission") != std::string::npos ? 0
                                                                                                         : 2);
    } catch (...) {
      ::_exit(4);
    }
  }
  // The folder's permissions are restored before any assertion can end the test, so that TearDown
  // can still enter and remove it.
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  fs::permissions(path("locked"), fs::perms::owner_all);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: taken as not written, 2: message without the path or reason, "
                                       "3: could not become nobody, 4: another exception";
}

// A fifo, an empty file and a file with bytes stand for frames 0, 1 and 2; only frame 2 is left
// out, and frame 3 does not exist yet.
TEST_F(OutputPaths, SkipExistingRendersOverUnfinishedFiles) {
  fs::create_directory(path("seq"));
  ASSERT_EQ(::mkfifo(path("seq/f_0.png").c_str(), 0644), 0);
  text("seq/f_1.png", "");
  text("seq/f_2.png", "finished by another run");
  ASSERT_EQ(run({"render", "--scene", path("shot.json"), "--frames", "0-3", "-o", path("seq/f_#.png"),
                 "--skip-existing", "--threads", "1", "--gpu", "off"}),
            0)
      << err.str();
  // Frames left out are reported first, and the "(n/3)" counts run over the three frames rendered,
  // not over all four asked for; the expected text has "T" where each time would be.
  EXPECT_EQ(withoutTimes(err.str()),
            "leaving out 1 frame already written: 2\nframe 0 (1/3): " + path("seq/f_0.png") +
                ", T s on the CPU\nframe 1 (2/3): " + path("seq/f_1.png") +
                ", T s on the CPU\nframe 3 (3/3): " + path("seq/f_3.png") +
                ", T s on the CPU\nrendered with 1 render thread\n");
  for (const char* frame : {"seq/f_0.png", "seq/f_1.png", "seq/f_3.png"}) {
    EXPECT_TRUE(fs::is_regular_file(path(frame))) << frame;
    EXPECT_EQ(readImageFile(path(frame)).width, 48) << frame;
  }
  // The frame another run finished keeps its bytes, so --skip-existing did not write it again.
  EXPECT_EQ(bytesOf(path("seq/f_2.png")), "finished by another run");

  // A folder under a frame's name is not a written frame either: the frame is rendered, and writing it
  // fails naming the folder, which stays.
  fs::create_directory(path("seq/f_4.png"));
  // Without `--threads` and `--gpu`, this run still fails because writing frame 4 meets the
  // folder.
  EXPECT_NE(run({"render", "--scene", path("shot.json"), "--frames", "0-4", "-o", path("seq/f_#.png"),
                 "--skip-existing"}),
            0);
  EXPECT_NE(err.str().find(path("seq/f_4.png")), std::string::npos) << err.str();
  EXPECT_TRUE(fs::is_directory(path("seq/f_4.png")));
}

// Two processes given the same frames share them: a frame another process finishes while this one works
// is left out when its turn comes. The program runs with one thread and one job, so that it writes and
// reports a frame before it looks at the next one, and with its error stream into a full pipe, so that it
// stops at its first report until the test reads the pipe: frame 2 is written by another process then.
TEST_F(OutputPaths, TwoProcessesShareTheFrames) {
  // Writes fail once the non-blocking pipe is full: first in chunks of 4096 bytes, then byte by
  // byte to fill what a whole chunk no longer fits.
  int pipeEnds[2];
  ASSERT_EQ(::pipe(pipeEnds), 0);
  ASSERT_EQ(::fcntl(pipeEnds[1], F_SETFL, O_NONBLOCK), 0);
  const std::string filler(4096, '.');
  while (::write(pipeEnds[1], filler.data(), filler.size()) > 0) {
  }
  while (::write(pipeEnds[1], ".", 1) > 0) {
  }
  // The status flags belong to the open pipe, which the program shares through dup2, so the pipe
  // is made blocking again before the spawn; otherwise the program's first report would fail
  // instead of waiting.
  ASSERT_EQ(::fcntl(pipeEnds[1], F_SETFL, 0), 0);

  const std::string pattern = path("seq/f_#.png");
  // argv[0] is also the path `posix_spawn` starts, so STRATOVA_PROGRAM must name the executable
  // itself.
  std::vector<std::string> args = {
      STRATOVA_PROGRAM, "render",    "--scene", path("shot.json"), "--frames", "0-2",   "-o",
      pattern,          "--threads", "1",       "--jobs",          "1",        "--gpu", "off",
      "--skip-existing"};
  std::vector<char*> argv;
  // The pointers point into `args`, which must stay unchanged until the spawn has copied them.
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard error goes into the full pipe, the program does not hold the read end, and its
  // standard output goes to a file read at the end.
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 2);
  posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
  posix_spawn_file_actions_addopen(&actions, 1, path("stdout.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  pid_t program = 0;
  const int spawned = ::posix_spawn(&program, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeEnds[1]);
  ASSERT_EQ(spawned, 0);

  // Frame 0 is written when the program stops to report it.
  for (int i = 0; i < 6000 && !fs::exists(path("seq/f_0.png")); ++i) ::usleep(10'000);
  const bool started = fs::exists(path("seq/f_0.png"));
  if (started) {
    // Frame 2 is rendered here while the spawned program cannot go on, so it exists before the
    // program checks it again.
    EXPECT_EQ(run({"render", "--scene", path("shot.json"), "--frames", "2", "-o", pattern}), 0) << err.str();
  }
  std::error_code ec;
  // The error code keeps a missing frame 2 from throwing; the time taken here is compared once the
  // program has finished.
  const fs::file_time_type written = fs::last_write_time(path("seq/f_2.png"), ec);
  std::string errors;
  char buffer[4096];
  // Reading the pipe lets the blocked program go on; the loop ends only when the program has
  // exited and closed its end.
  for (ssize_t n; (n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
    errors.append(buffer, static_cast<size_t>(n));
  ::close(pipeEnds[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(program, &status, 0), program);
  // Checked after waitpid so that the spawned program is always reaped, even when it never got as
  // far as frame 0.
  ASSERT_TRUE(started) << errors;
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << errors;
  // The program's text follows the dots that filled the pipe, so everything up to the first other
  // character goes.
  errors.erase(0, errors.find_first_not_of('.'));  // the filler
  EXPECT_EQ(withoutTimes(errors),
            "frame 0 (1/3): " + path("seq/f_0.png") +
                ", T s on the CPU\nframe 1 (2/3): " + path("seq/f_1.png") +
                ", T s on the CPU\nframe 2 (3/3): already written\nrendered with 1 render thread\n");
  EXPECT_EQ(bytesOf(path("stdout.txt")),
            "wrote 2 frames to " + pattern + " (48 x 27), leaving out 1 written meanwhile\n");
  // An unchanged modification time shows that the spawned program found frame 2 written and left
  // it alone.
  EXPECT_EQ(fs::last_write_time(path("seq/f_2.png")), written) << "frame 2 was written once";
}

// --- Where '#' is the frame number ---

TEST(FramePattern, OnlyARunInTheFileNameIsTheFrameNumber) {
  // One expected file name for each pattern and frame number.
  struct Case {
    std::string pattern;
    long frame;
    std::string file;
  };
  // The run of '#' in the file name becomes the number, zero-padded to the run's width: "####" and
  // 7 give "0007", "#" and 12 give "12", and in "take#1.png" frame 0 gives "take01.png"; a '#' in
  // a folder name stays, and a pattern with no run in its file name is the file itself.
  const std::vector<Case> cases = {
      {"shot_####.png", 7, "shot_0007.png"},     {"out#1/shot_##.png", 3, "out#1/shot_03.png"},
      {"a#/b#c/f_#.exr", 12, "a#/b#c/f_12.exr"}, {"take#1.png", 0, "take01.png"},
      {"out#1/plain.png", 3, "out#1/plain.png"}, {"plain.png", 3, "plain.png"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(framePath(c.pattern, c.frame), c.file) << c.pattern;
    EXPECT_EQ(fileOfFrame(c.pattern, FrameNaming::Numbered, c.frame), c.file) << c.pattern;
    // Named AsWritten, the pattern is the file name whatever the frame number.
    EXPECT_EQ(fileOfFrame(c.pattern, FrameNaming::AsWritten, c.frame), c.pattern) << c.pattern;
  }
  EXPECT_TRUE(hasFramePlaceholder("out#1/f_#.png"));
  EXPECT_FALSE(hasFramePlaceholder("out#1/f.png"));

  // A pattern is refused when its file name holds two runs, or when only its folder names hold
  // any.
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"f_#_##.png", "more than one run"},
      {"##x##.png", "more than one run"},
      {"out_##/f.png", "only in a folder name"},
      {"a#/b#/f.png", "only in a folder name"},
  };
  for (const auto& [pattern, reason] : refused) {
    try {
      checkFramePattern("-o", pattern);
      ADD_FAILURE() << pattern << " was taken";
    } catch (const UsageError& e) {
      // The rfind at position 0 checks that the message starts with the option and the pattern,
      // before its reason.
      EXPECT_EQ(std::string(e.what()).rfind("-o: " + pattern, 0), 0u) << e.what();
      EXPECT_NE(std::string(e.what()).find(reason), std::string::npos) << e.what();
    }
  }
  // "out#1/plain_#.png" is accepted because its file name holds a run; the '#' in the folder is
  // ignored.
  for (const std::string good : {"f_####.png", "out#1/f_#.png", "plain.png", "out#1/plain_#.png"})
    EXPECT_NO_THROW(checkFramePattern("-o", good)) << good;
}

// With no --frames, a still takes both the source and the output name literally.
TEST_F(OutputPaths, AStillTakesItsNamesAsWritten) {
  fs::copy_file(path("logo.png"), path("take#1.png"));
  // If '#' were read as frame 0, the render would read the disc, and its bytes would differ from
  // the logo's reference below.
  fs::copy_file(path("disc.png"), path("take01.png"));  // what '#' as a frame number would read
  ASSERT_EQ(run({"render", path("take#1.png"), "-o", path("render#2.png"), "--comp", "48x27"}), 0)
      << err.str();
  EXPECT_TRUE(out.str().starts_with("wrote " + path("render#2.png") + " (48 x 27)\n")) << out.str();
  // Nothing was written under the name that numbering the output would give.
  EXPECT_FALSE(fs::exists(path("render02.png")));
  ASSERT_EQ(run({"render", path("logo.png"), "-o", path("reference.png"), "--comp", "48x27"}), 0);
  EXPECT_EQ(bytesOf(path("render#2.png")), bytesOf(path("reference.png"))) << "take#1.png was read";
}

TEST_F(OutputPaths, FramesOfACompositionAreNumbered) {
  // Frames 0 and 1 have different sources, so a frame rendered from the wrong source shows in the
  // byte comparison below.
  fs::copy_file(path("logo.png"), path("src_0.png"));
  fs::copy_file(path("disc.png"), path("src_1.png"));
  // --frames: the run in the source's and the output's file names; '#' in a folder name is itself.
  ASSERT_EQ(
      run({"render", path("src_#.png"), "--frames", "0-1", "-o", path("out#dir/f_#.png"), "--comp", "48x27"}),
      0)
      << err.str();
  for (const char* f : {"0", "1"}) {
    ASSERT_EQ(
        run({"render", path(std::string("src_") + f + ".png"), "-o", path("alone.png"), "--comp", "48x27"}),
        0);
    // Each numbered frame is byte for byte the still rendered from its own source alone.
    EXPECT_EQ(bytesOf(path(std::string("out#dir/f_") + f + ".png")), bytesOf(path("alone.png"))) << f;
  }
  // One frame named by --frames is numbered too, with a scene file or without.
  ASSERT_EQ(run({"render", "--scene", path("shot.json"), "--frames", "2", "-o", path("one_####.png")}), 0);
  EXPECT_TRUE(fs::exists(path("one_0002.png")));
  ASSERT_EQ(run({"render", path("logo.png"), "--frames", "0", "-o", path("poster_##.png")}), 0);
  EXPECT_TRUE(fs::exists(path("poster_00.png")));
}

// Each case is refused with exit code 2 and its message names the cause; none may write a file
// whose name starts with 'x'.
TEST_F(OutputPaths, AmbiguousOrMisplacedFrameNumbersAreRefused) {
  fs::copy_file(path("logo.png"), path("clip#9.png"));
  text("folder-source.json", R"json({"source": "src_#/logo.png"})json");
  // With --frames, the scene's source "clip#9.png" is read as a pattern, so frame 0 is looked for
  // as "clip09.png"; the message also notes that the literal name is an existing file.
  text("literal-source.json", R"json({"source": "clip#9.png"})json");
  struct Case {
    std::vector<std::string> args;
    std::string mentions;
  };
  const std::string shot = path("shot.json");
  const std::vector<Case> cases = {
      {{"--scene", shot, "--frames", "0-1", "-o", path("x_#_##.png")}, "more than one run of #"},
      {{"--scene", shot, "--frames", "0-1", "-o", path("x_##/f.png")}, "# only in a folder name"},
      {{"--scene", shot, "--frames", "0", "-o", path("x_##/f.png")}, "# only in a folder name"},
      {{"--scene", shot, "-o", path("x_#a#.png")}, "more than one run of #"},
      {{path("s_#_#.png"), "--frames", "0-1", "-o", path("x_#.png")}, "source: " + path("s_#_#.png")},
      {{"--scene", path("folder-source.json"), "--frames", "0", "-o", path("x.png")},
       "# only in a folder name"},
      {{"--scene", path("literal-source.json"), "--frames", "0", "-o", path("x.png")},
       path("clip09.png") + ": the source frame of frame 0 does not exist (" + path("clip#9.png") +
           " is a file"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"render"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(::testing::PrintToString(args));
    // Exit code 2 for every refused case, and no image is written for it.
    EXPECT_EQ(run(args), 2);
    EXPECT_NE(err.str().find(c.mentions), std::string::npos) << err.str();
  }
  // Every output in the cases starts with 'x', so any such name anywhere under the folder means a
  // refused run still wrote.
  for (const auto& entry : fs::recursive_directory_iterator(dir))
    EXPECT_NE(entry.path().filename().string().front(), 'x') << "nothing written: " << entry.path();
}

// --- The output is never an input ---

TEST_F(OutputPaths, AnOutputThatIsAnInputIsRefused) {
  // Builds other names for the same file: a relative path, "..", a linked folder, a symbolic link
  // (one with a video's extension), a hard link, and a copy of the scene file under an image name.
  fs::create_directory(path("sub"));
  fs::copy_file(path("logo.png"), path("s_0.png"));
  fs::copy_file(path("disc.png"), path("s_1.png"));
  fs::copy_file(path("disc.png"), path("plate.png"));
  fs::create_symlink(path("logo.png"), path("link.png"));
  fs::create_symlink(path("logo.png"), path("clip.mp4"));
  fs::create_directory_symlink(dir, path("linked"));
  fs::create_hard_link(path("logo.png"), path("hard.png"));
  fs::copy_file(path("shot.json"), path("scene.png"));
  struct Case {
    std::vector<std::string> args;
    std::string output, input;
  };
  const std::string logo = path("logo.png");
  // Relative to the working directory, so that the "/./" case reaches the logo by a path that does
  // not start at the root.
  const std::string rel = fs::relative(dir).string();
  const std::vector<Case> cases = {
      {{logo, "-o", logo}, logo, logo},
      {{logo, "-o", rel + "/./logo.png"}, rel + "/./logo.png", logo},
      {{logo, "-o", path("sub/../logo.png")}, path("sub/../logo.png"), logo},
      {{logo, "-o", path("linked/logo.png")}, path("linked/logo.png"), logo},
      {{logo, "-o", path("link.png")}, path("link.png"), logo},
      {{logo, "-o", path("hard.png")}, path("hard.png"), logo},
      {{path("link.png"), "-o", logo}, logo, path("link.png")},
      {{logo, "-o", path("clip.mp4")}, path("clip.mp4"), logo},
      {{logo, "--input", path("plate.png"), "-o", path("./plate.png")},
       path("./plate.png"),
       path("plate.png")},
      {{path("s_#.png"), "--frames", "0-1", "-o", path("s_#.png")}, path("s_0.png"), path("s_0.png")},
      {{path("s_#.png"), "--frames", "0-1", "-o", path("sub/../s_#.png")},
       path("sub/../s_0.png"),
       path("s_0.png")},
      {{"--scene", path("scene.png"), "--frames", "0", "-o", path("./scene.png")},
       path("./scene.png"),
       path("scene.png")},
  };
  const std::string logoBytes = bytesOf(logo);
  for (const Case& c : cases) {
    std::vector<std::string> args = {"render", "--comp", "48x27"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(::testing::PrintToString(args));
    EXPECT_EQ(run(args), 2);
    // The message names the output as given, then the input it is, followed by ": ".
    EXPECT_NE(err.str().find("-o: " + c.output + " is the same file as"), std::string::npos) << err.str();
    EXPECT_NE(err.str().find(" " + c.input + ": "), std::string::npos) << err.str();
  }
  // No refused case changed any input, and the link is still a link rather than a file written
  // over it.
  EXPECT_EQ(bytesOf(logo), logoBytes);
  EXPECT_EQ(bytesOf(path("s_0.png")), bytesOf(path("logo.png")));
  EXPECT_EQ(bytesOf(path("scene.png")), bytesOf(path("shot.json")));
  EXPECT_TRUE(fs::is_symlink(path("link.png")));
  // A render into its own folder under another name is fine.
  EXPECT_EQ(run({"render", logo, "--comp", "48x27", "-o", path("linked/other.png")}), 0) << err.str();
}

// An input's folder reached by another path, through a symbolic link or a bind mount: an output there
// under an input's name is that input, written yet or not. The bind mount is made as root, in a mount
// namespace of its own that goes with the process that made it.
TEST_F(OutputPaths, AnInputsFolderReachedAnotherWayIsTheSameFolder) {
  // A folder "b" that a bind mount will make the same as "a", and a link "linked" to "a".
  fs::create_directory(path("a"));
  fs::create_directory(path("b"));  // a's folder again, where it is bound
  fs::copy_file(path("logo.png"), path("a/src.png"));
  fs::create_directory_symlink(path("a"), path("linked"));
  struct Case {
    std::string output, input;
    bool refused;
    bool bound;  // b is a bind mount of a
  };
  // "new.png" does not exist yet and is still refused, since the input named for it is in the same
  // folder under the same name.
  const std::vector<Case> cases = {
      {"b/src.png", "a/src.png", true, true},       {"b/new.png", "a/new.png", true, true},
      {"b/other.png", "a/src.png", false, true},    {"linked/src.png", "a/src.png", true, false},
      {"linked/new.png", "a/new.png", true, false}, {"linked/other.png", "a/src.png", false, false},
      {"a/../b/new.png", "a/new.png", true, true},
  };
  // '1' for each case refused, '0' for each taken.
  const auto answers = [&](bool bound) {
    std::string said;
    for (const Case& c : cases) {
      if (c.bound != bound) continue;
      try {
        // Only the exception decides the answer, so any UsageError counts as refused.
        refuseOutputsAmongInputs({path(c.output)}, {{path(c.input), "the source"}});
        said += '0';
      } catch (const UsageError&) {
        said += '1';
      }
    }
    return said;
  };
  const auto expected = [&](bool bound) {
    std::string said;
    for (const Case& c : cases)
      if (c.bound == bound) said += c.refused ? '1' : '0';
    return said;
  };
  // The cases through the linked folder need no privilege and run first, before a missing root can
  // skip the rest.
  EXPECT_EQ(answers(false), expected(false)) << "through a linked folder";

  if (::geteuid() != 0) GTEST_SKIP() << "the bind mount cases need root (mount --bind)";
  int pipeEnds[2];
  ASSERT_EQ(::pipe(pipeEnds), 0);
  // The mount is made in a forked child, so that the test process keeps its own mounts.
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipeEnds[0]);
    // A new mount namespace with "/" made private, so that the bind mount is not seen outside the
    // child; exit code 77 means the namespace or the mount could not be made.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount(path("a").c_str(), path("b").c_str(), nullptr, MS_BIND, nullptr) != 0)
      ::_exit(77);
    // The child's answers cannot reach the test's memory, so they come back through the pipe.
    const std::string said = answers(true);
    ::_exit(::write(pipeEnds[1], said.data(), said.size()) == static_cast<ssize_t>(said.size()) ? 0 : 1);
  }
  ::close(pipeEnds[1]);
  std::string said;
  char buffer[64];
  for (ssize_t n; (n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;) said.append(buffer, size_t(n));
  ::close(pipeEnds[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  // Code 77 from the child is a skip, not a failure.
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no mount namespace can be made here for the bind mount";
  EXPECT_EQ(said, expected(true)) << "through a bind mount";

  // The program refuses it, and the source stays.
  const std::string source = bytesOf(path("a/src.png"));
  // The first child's namespace, and its mount, are gone with that child, so the program's child
  // makes its own again.
  const pid_t program = ::fork();
  if (program == 0) {
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount(path("a").c_str(), path("b").c_str(), nullptr, MS_BIND, nullptr) != 0)
      ::_exit(77);
    // The refusal's message is thrown away; only the exit code and the source's bytes are checked.
    const int devNull = ::open("/dev/null", O_WRONLY);
    ::dup2(devNull, 2);
    ::execl(STRATOVA_PROGRAM, STRATOVA_PROGRAM, "render", path("a/src.png").c_str(), "-o",
            path("b/src.png").c_str(), "--comp", "48x27", "--gpu", "off", nullptr);
    ::_exit(127);
  }
  ASSERT_EQ(::waitpid(program, &status, 0), program);
  // 2 is the exit code for a refused output, as in the cases above.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << "exit status " << status;
  EXPECT_EQ(bytesOf(path("a/src.png")), source);
}

}  // namespace
}  // namespace stratova::cli
