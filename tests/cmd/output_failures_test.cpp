// What the `stratova` program leaves when writing fails or it is interrupted: run as its own process, under a
// file-size limit or sent a signal, it leaves no file under a final name unless complete, no temporary file
// and no ffmpeg running, and exits with 1 (a write failure), 2 (an output it refuses) or 128 + signal.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "examples/sample_sources.h"
#include "imageio/frame_range.h"
#include "imageio/image_files.h"
#include "tests/imageio/straight_files.h"
#include "tests/imageio/test_folder.h"

namespace stratova::cli {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string textOf(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The processes whose parent is `pid`, from /proc.
std::vector<pid_t> childrenOf(pid_t pid) {
  std::vector<pid_t> children;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::istringstream stat(textOf(entry.path() / "stat"));
    std::string comm;
    char state = 0;
    pid_t parent = 0, self = 0;
    // "pid (comm) state ppid ...": comm holds no space for the programs looked for here.
    if (stat >> self >> comm >> state >> parent && parent == pid) children.push_back(self);
  }
  return children;
}

class OutputFailures : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = testFolder("stratova-outputs-");
    fs::create_directories(dir);
    logo = path("logo.png");
    writeImageFile(logo, straightOf(samples::logoWithHoles(48, 40)), 8);
  }
  void TearDown() override { fs::remove_all(dir); }

  std::string path(const std::string& name) const { return (dir / name).string(); }

  // Starts the program with its output and errors in files of the test's folder; `fileSizeLimit` is its
  // RLIMIT_FSIZE in bytes; `workingFolder` is made, entered and removed before the program starts.
  pid_t start(const std::vector<std::string>& args, std::optional<rlim_t> fileSizeLimit = {},
              const std::string& workingFolder = "") {
    std::vector<std::string> argv = {STRATOVA_PROGRAM};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> pointers;
    for (std::string& a : argv) pointers.push_back(a.data());
    pointers.push_back(nullptr);
    const std::string outFile = path("stdout.txt"), errFile = path("stderr.txt");
    fs::remove(errFile);  // what a program run before said is not read as this one's
    if (!workingFolder.empty()) fs::create_directories(workingFolder);
    const pid_t pid = ::fork();
    if (pid == 0) {
      const int out =
          ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);  // after fork: no allocation
      const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(out, 1);
      ::dup2(err, 2);
      if (!workingFolder.empty() &&
          (::chdir(workingFolder.c_str()) != 0 || ::rmdir(workingFolder.c_str()) != 0))
        ::_exit(120);
      if (fileSizeLimit) {
        const rlimit limit = {*fileSizeLimit, *fileSizeLimit};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(121);
      }
      ::execv(pointers[0], pointers.data());
      ::_exit(122);
    }
    return pid;
  }

  int wait(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    messages = textOf(path("stderr.txt"));
    return status;
  }

  // The exit code, or 128 + signal as a shell shows it.
  int run(const std::vector<std::string>& args, std::optional<rlim_t> fileSizeLimit = {},
          const std::string& workingFolder = "") {
    const int status = wait(start(args, fileSizeLimit, workingFolder));
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  // Files of the test's folder named as this program's temporary files.
  std::vector<std::string> temporaries() const {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
      if (entry.path().filename().string().starts_with(".stratova-")) found.push_back(entry.path().string());
    return found;
  }

  fs::path dir;
  std::string logo;
  std::string messages;
};

TEST_F(OutputFailures, AWriteOverTheFileSizeLimitFailsWithTheReasonAndLeavesNothing) {
  auto render = [&](const std::string& output, const std::string& frames) {
    return std::vector<std::string>{"render",  logo,    "-o",       output,  "--frames", frames,   "--comp",
                                    "320x180", "--set", "Depth=40", "--gpu", "off",      "--quiet"};
  };
  // Each format under a limit of half its whole size, and under one byte less than its whole size, so
  // that the write failing is the last one, or the flush when the file is closed.
  struct Case {
    std::string name;  // "seq_##.png": its first frame fails
    std::string frames;
    bool oneByteShort;
  };
  const std::vector<Case> cases = {
      {"still.png", "0", false},  {"still.png", "0", true},     {"still.exr", "0", false},
      {"still.exr", "0", true},   {"seq_##.png", "0-2", false}, {"seq_##.exr", "0-2", true},
      {"clip.mp4", "0-5", false}, {"clip.mp4", "0-5", true},    {"clip.mov", "0-5", false},
      {"clip.mov", "0-5", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + (c.oneByteShort ? ", one byte short" : ", half"));
    const std::string stem = c.name.substr(0, c.name.find_first_of("_."));
    const std::string whole = path("whole" + c.name.substr(stem.size()));
    ASSERT_EQ(run(render(whole, c.frames)), 0) << messages;
    const uintmax_t size = fs::file_size(framePath(whole, 0));
    for (long f = 0; f <= 2; ++f) fs::remove(framePath(whole, f));
    EXPECT_EQ(run(render(path(c.name), c.frames), c.oneByteShort ? size - 1 : size / 2), 1) << messages;
    EXPECT_NE(messages.find(path(framePath(c.name, 0)) + ": "), std::string::npos) << messages;
    EXPECT_NE(messages.find("File too large"), std::string::npos) << messages;
    for (const auto& entry : fs::directory_iterator(dir))
      EXPECT_FALSE(entry.path().filename().string().starts_with(stem)) << entry.path() << " left behind";
    EXPECT_EQ(temporaries(), std::vector<std::string>{});
  }
}

TEST_F(OutputFailures, ALongLegalNameIsWritten) {
  for (const char* extension : {".png", ".mov"}) {
    SCOPED_TRACE(extension);
    const std::string name = std::string(250 - 4, 'n') + extension;
    ASSERT_EQ(name.size(), 250u);
    EXPECT_EQ(run({"render", logo, "-o", path(name), "--comp", "64x36", "--gpu", "off", "--quiet"}), 0)
        << messages;
    EXPECT_GT(fs::file_size(path(name)), 0u);
    EXPECT_EQ(temporaries(), std::vector<std::string>{});
  }
}

TEST_F(OutputFailures, OutputsThatCannotBeWrittenAreRefusedBeforeRendering) {
  fs::create_directories(path("folder.mp4"));
  fs::create_directories(path("folder.png"));
  fs::create_symlink("loop.png", path("loop.png"));
  fs::create_symlink("loop.mov", path("loop.mov"));
  fs::create_symlink("cycle", path("cycle"));
  struct Case {
    std::string output;
    std::string workingFolder;
    std::string mentions;
  };
  const std::vector<Case> cases = {
      {path("folder.mp4"), "", "is a folder"},
      {path("folder.png"), "", "is a folder"},
      {path("loop.png"), "", "Too many levels of symbolic links"},
      {path("loop.mov"), "", "Too many levels of symbolic links"},
      {path("cycle/x.png"), "", "Too many levels of symbolic links"},
      {path(std::string(256, 'n') + ".png"), "", "File name too long"},
      {path(std::string(256, 'n') + ".mp4"), "", "File name too long"},
      {"clip.mp4", path("gone"), "No such file or directory"},
      {"still.png", path("gone"), "No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    EXPECT_EQ(run({"render", logo, "-o", c.output, "--comp", "64x36", "--gpu", "off", "--quiet"}, {},
                  c.workingFolder),
              2)
        << messages;
    EXPECT_NE(messages.find(c.mentions), std::string::npos) << messages;
    EXPECT_NE(messages.find(c.output), std::string::npos) << messages;
    EXPECT_EQ(std::count(messages.begin(), messages.end(), '\n'), 1) << "one line: " << messages;
    EXPECT_EQ(temporaries(), std::vector<std::string>{});
  }
  EXPECT_TRUE(fs::is_empty(path("folder.mp4")));
}

// Waits until the program's progress lines in `errors` say `said`, or until it has ended.
bool waitFor(const std::string& said, const fs::path& errors, pid_t pid) {
  for (auto until = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < until;) {
    if (textOf(errors).find(said) != std::string::npos) return true;
    if (::waitpid(pid, nullptr, WNOHANG) != 0) return false;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

TEST_F(OutputFailures, AnInterruptLeavesNoTemporaryFileNorFfmpegAndEndsByTheSignal) {
  struct Case {
    std::string output;
    int signal;
  };
  const std::vector<Case> cases = {
      {"seq_###.png", SIGINT}, {"seq_###.exr", SIGTERM}, {"seq_###.png", SIGHUP},
      {"clip.mp4", SIGINT},    {"clip.mov", SIGTERM},    {"clip.mov", SIGHUP},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output + " " + strsignal(c.signal));
    // 300 frames, written one at a time as they render: the signal arrives after the second.
    const pid_t pid = start({"render", logo, "-o", path(c.output), "--comp", "640x360", "--frames", "0-299",
                             "--threads", "1", "--gpu", "off"});
    ASSERT_TRUE(waitFor("(2/300)", path("stderr.txt"), pid)) << textOf(path("stderr.txt"));
    const std::vector<pid_t> children = childrenOf(pid);
    EXPECT_EQ(children.size(), c.output.starts_with("clip") ? 1u : 0u);
    ASSERT_EQ(::kill(pid, c.signal), 0);
    const int status = wait(pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << messages;
    EXPECT_EQ(WTERMSIG(status), c.signal);
    for (const pid_t child : children)
      EXPECT_EQ(::kill(child, 0), -1) << "ffmpeg " << child << " still runs or was not reaped";
    EXPECT_EQ(temporaries(), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(path("clip.mp4")));
    EXPECT_FALSE(fs::exists(path("clip.mov")));
    for (const auto& entry : fs::directory_iterator(dir))
      if (entry.path().filename().string().starts_with("seq_")) fs::remove(entry.path());
  }
}

}  // namespace
}  // namespace stratova::cli
