// Renders into folders that other users and other containers write into as well: another user who swaps
// the render's temporaries for symbolic links redirects none of its writing, and runs in PID namespaces
// (where each run may be process 1) neither take each other's temporaries nor stop at those a killed run
// left. These tests start the program as other users and in namespaces of its own, so they run as root and
// are skipped otherwise, saying why.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "examples/sample_sources.h"
#include "hostsim/module_loader.h"
#include "imageio/frame_range.h"
#include "imageio/image_files.h"
#include "imageio/temporary_file.h"
#include "tests/imageio/straight_files.h"
#include "tests/imageio/test_folder.h"

namespace stratova::cli {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Two users no account has, and a group they share, as on a farm's project folder.
constexpr uid_t kVictim = 54331;
constexpr uid_t kAttacker = 54332;
constexpr gid_t kSharedGroup = 54333;

// Where a program is on PATH; empty when it is not.
std::string programOnPath(const std::string& name) {
  std::istringstream folders(std::getenv("PATH") != nullptr ? std::getenv("PATH") : "/usr/bin:/bin");
  for (std::string folder; std::getline(folders, folder, ':');)
    if (!folder.empty() && ::access((folder + "/" + name).c_str(), X_OK) == 0) return folder + "/" + name;
  return "";
}

// Starts argv with its standard output and errors into `log`.
pid_t start(const std::vector<std::string>& argv, const fs::path& log) {
  std::vector<std::string> args = argv;
  std::vector<char*> pointers;
  for (std::string& a : args) pointers.push_back(a.data());
  pointers.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  if (::posix_spawn(&pid, pointers[0], &actions, nullptr, pointers.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Whether a file is an MP4 file (its first box is "ftyp").
bool isMp4(const fs::path& file) {
  const std::string bytes = bytesOf(file);
  return bytes.size() >= 8 && bytes.compare(4, 4, "ftyp") == 0;
}

// The exit code, or 128 + signal as a shell shows it.
int wait(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

class SharedFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = testFolder("stratova-shared-");
    fs::create_directories(dir);
    fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec);
    // The program and its module where every user can run them (the build may be in a private folder).
    fs::create_directory(path("bin"));
    program = path("bin/stratova");
    module = path("bin/" + fs::path(hostsim::defaultModulePath()).filename().string());
    fs::copy_file(STRATOVA_PROGRAM, program);
    fs::copy_file(hostsim::defaultModulePath(), module);
    writeImageFile(path("logo.png"), straightOf(samples::logoWithHoles(48, 40)), 8);
  }
  void TearDown() override { fs::remove_all(dir); }

  std::string path(const std::string& name) const { return (dir / name).string(); }

  std::vector<std::string> render(const std::string& output, const std::string& frames) const {
    return {program, "--module", module,   "render", path("logo.png"), "-o",    output, "--frames",
            frames,  "--comp",   "160x90", "--set",  "Depth=30",       "--gpu", "off"};
  }

  // Names in `folder` that are this program's temporaries.
  static std::vector<std::string> temporariesIn(const fs::path& folder) {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder))
      if (entry.path().filename().string().starts_with(".stratova-")) found.push_back(entry.path().string());
    return found;
  }

  fs::path dir;
  std::string program, module;
};

std::vector<std::string> as(uid_t user, const std::string& setpriv, const std::vector<std::string>& argv) {
  std::vector<std::string> whole = {setpriv, "--reuid=" + std::to_string(user),
                                    "--regid=" + std::to_string(kSharedGroup), "--clear-groups", "--"};
  whole.insert(whole.end(), argv.begin(), argv.end());
  return whole;
}

// The render's user owns a private file; another user of the shared output folder (group-writable, no
// sticky bit) watches it and swaps every temporary for a link to that file, while the render writes image
// files or a video (ffmpeg writing the file by its name). The render succeeds, each output is a complete
// file of its own under its final name (also where a link to the private file stood), and the private
// file is untouched.
TEST_F(SharedFolders, ALinkSwappedForATemporaryRedirectsNothing) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "needs root to run the render and the watcher as two users of their own";
  const std::string setpriv = programOnPath("setpriv");
  if (setpriv.empty()) GTEST_SKIP() << "needs setpriv (util-linux) to run as other users";
  const std::string swapper = LINK_SWAPPER_PROGRAM;
  fs::copy_file(swapper, path("bin/link_swapper"));

  fs::create_directory(path("victim"));
  const std::string secret = path("victim/secret.txt");
  const std::string secretText = "the render's user's own file, mode 0600";
  std::ofstream(secret) << secretText;
  fs::permissions(secret, fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_EQ(::chown(secret.c_str(), kVictim, kVictim), 0);
  ASSERT_EQ(::chown(path("victim").c_str(), kVictim, kVictim), 0);
  fs::create_directory(path("attacker"));
  ASSERT_EQ(::chown(path("attacker").c_str(), kAttacker, kAttacker), 0);
  const std::string inner = fs::path(TemporaryFile(path("probe.png")).path()).filename().string();

  struct Case {
    std::string output;
    std::string frames;
  };
  const std::vector<Case> cases = {{"seq_##.png", "0-19"}, {"seq_##.exr", "0-11"}, {"clip.mp4", "0-19"}};
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.output);
    const fs::path shared = path("shared" + std::to_string(i));
    fs::create_directory(shared);
    ASSERT_EQ(::chown(shared.c_str(), 0, kSharedGroup), 0);
    fs::permissions(shared, fs::perms::owner_all | fs::perms::group_all);
    const std::string output = (shared / c.output).string();
    const std::string trap = path("attacker/trap" + std::to_string(i));
    const pid_t watcher =
        start(as(kAttacker, setpriv,
                 {path("bin/link_swapper"), shared.string(), secret, trap, inner, framePath(output, 0)}),
              path("watcher.txt"));
    ASSERT_GT(watcher, 0);
    for (int tries = 0; tries < 500 && !fs::is_symlink(trap + "/" + inner); ++tries)
      std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(fs::is_symlink(trap + "/" + inner)) << bytesOf(path("watcher.txt"));

    const int code = wait(start(as(kVictim, setpriv, render(output, c.frames)), path("render.txt")));
    ::kill(watcher, SIGTERM);
    EXPECT_EQ(wait(watcher), 0);
    const std::string replaced = bytesOf(path("watcher.txt"));
    EXPECT_GT(std::atol(replaced.c_str()), 0) << "the watcher swapped no temporary: " << replaced;

    EXPECT_EQ(code, 0) << bytesOf(path("render.txt"));
    EXPECT_EQ(bytesOf(secret), secretText);
    EXPECT_EQ(fs::status(secret).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    // Each output its own complete file, as the same render by one user alone writes it.
    const fs::path alone = path("alone" + std::to_string(i));
    fs::create_directory(alone);
    ASSERT_EQ(wait(start(render((alone / c.output).string(), c.frames), path("alone.txt"))), 0)
        << bytesOf(path("alone.txt"));
    const std::vector<long> frames = parseFrames(c.frames);
    for (const long f : c.output == "clip.mp4" ? std::vector<long>{0} : frames) {
      const std::string name = c.output == "clip.mp4" ? c.output : framePath(c.output, f);
      SCOPED_TRACE(name);
      const fs::path file = shared / name;
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file))) << "not a file of its own";
      struct stat st = {};
      EXPECT_TRUE(::lstat(file.c_str(), &st) == 0 && st.st_uid == kVictim);
      if (c.output == "clip.mp4")
        EXPECT_TRUE(isMp4(file));
      else
        EXPECT_EQ(bytesOf(file), bytesOf(alone / name));
    }
  }
}

// The process id of `pid`'s first child (the program that `unshare --fork` starts).
pid_t childOf(pid_t pid) {
  for (int i = 0; i < 500; ++i) {
    std::ifstream children("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    pid_t child = 0;
    if (children >> child) return child;
    std::this_thread::sleep_for(10ms);
  }
  return -1;
}

// Whether PID namespaces can be made here; the reason when not.
std::string pidNamespacesUnavailable() {
  if (::geteuid() != 0) return "needs root to start PID namespaces (unshare --pid)";
  const std::string unshare = programOnPath("unshare");
  if (unshare.empty()) return "needs unshare (util-linux) to start PID namespaces";
  if (wait(start({unshare, "--pid", "--fork", "true"}, "/dev/null")) != 0)
    return "unshare --pid --fork cannot make a PID namespace here (a container without the privilege)";
  return "";
}

std::vector<std::string> inPidNamespace(const std::vector<std::string>& argv) {
  std::vector<std::string> whole = {programOnPath("unshare"), "--pid", "--fork", "--"};
  whole.insert(whole.end(), argv.begin(), argv.end());
  return whole;
}

// A run in a PID namespace, as process 1, is killed (SIGKILL, as the OOM killer or a stopped container
// ends it) while it writes; the next run there, again process 1, resumes (--skip-existing for image files,
// again for a video): it succeeds, writes what was missing and removes the temporaries the killed run left.
TEST_F(SharedFolders, AKilledRunInAPidNamespaceIsResumed) {
  if (const std::string why = pidNamespacesUnavailable(); !why.empty()) GTEST_SKIP() << why;
  struct Case {
    std::string output;
    std::string frames;
    std::vector<std::string> resume;
  };
  const std::vector<Case> cases = {{"seq_##.png", "0-29", {"--skip-existing"}}, {"clip.mp4", "0-29", {}}};
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.output);
    const fs::path folder = path("out" + std::to_string(i));
    const std::string output = (folder / c.output).string();
    std::vector<std::string> args = render(output, c.frames);
    args.insert(args.end(), {"--threads", "1"});
    const pid_t first = start(inPidNamespace(args), path("first.txt"));
    ASSERT_GT(first, 0);
    const pid_t processOne = childOf(first);
    ASSERT_GT(processOne, 0);
    for (int tries = 0; tries < 6000 && bytesOf(path("first.txt")).find("(2/30)") == std::string::npos;
         ++tries)
      std::this_thread::sleep_for(10ms);
    ASSERT_NE(bytesOf(path("first.txt")).find("(2/30)"), std::string::npos) << bytesOf(path("first.txt"));
    ::kill(processOne, SIGKILL);
    EXPECT_NE(wait(first), 0);
    if (c.output == "clip.mp4") {
      EXPECT_EQ(temporariesIn(folder).size(), 1u) << "the killed run's video";
    }

    args.insert(args.end(), c.resume.begin(), c.resume.end());
    EXPECT_EQ(wait(start(inPidNamespace(args), path("resumed.txt"))), 0) << bytesOf(path("resumed.txt"));
    EXPECT_EQ(temporariesIn(folder), std::vector<std::string>{});
    if (c.output == "clip.mp4") {
      EXPECT_TRUE(isMp4(folder / c.output));
    } else {
      for (const long f : parseFrames(c.frames))
        EXPECT_EQ(readImageFile(framePath(output, f)).width, 160) << f;
    }
  }
}

// Two PID namespaces render into one folder at once, each as process 1: two videos, two chunks of a
// sequence, or the same frames shared with --skip-existing. Both succeed and leave no temporary.
TEST_F(SharedFolders, TwoPidNamespacesWriteIntoOneFolder) {
  if (const std::string why = pidNamespacesUnavailable(); !why.empty()) GTEST_SKIP() << why;
  struct Case {
    std::string what;
    std::vector<std::string> first, second;  // output and frames, then any flag
    std::vector<std::string> written;
  };
  const std::vector<Case> cases = {
      {"two videos", {"a.mp4", "0-19"}, {"b.mp4", "0-19"}, {"a.mp4", "b.mp4"}},
      {"two chunks", {"f_##.png", "0-9"}, {"f_##.png", "10-19"}, {"f_00.png", "f_19.png"}},
      {"the same frames",
       {"s_##.png", "0-19", "--skip-existing"},
       {"s_##.png", "0-19", "--skip-existing"},
       {"s_00.png", "s_19.png"}},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    const fs::path folder = path("out" + std::to_string(i));
    fs::create_directory(folder);
    const auto argsOf = [&](const std::vector<std::string>& run) {
      std::vector<std::string> args = render((folder / run[0]).string(), run[1]);
      args.insert(args.end(), run.begin() + 2, run.end());
      return inPidNamespace(args);
    };
    const pid_t first = start(argsOf(c.first), path("first.txt"));
    const pid_t second = start(argsOf(c.second), path("second.txt"));
    EXPECT_EQ(wait(first), 0) << bytesOf(path("first.txt"));
    EXPECT_EQ(wait(second), 0) << bytesOf(path("second.txt"));
    EXPECT_EQ(temporariesIn(folder), std::vector<std::string>{});
    for (const std::string& name : c.written) EXPECT_GT(fs::file_size(folder / name), 0u) << name;
  }
}

}  // namespace
}  // namespace stratova::cli
