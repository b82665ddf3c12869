// The program ends with a message and exit code 1 or 2, never a signal: when the threads it asks for
// cannot be created (a per-user process limit, a capped address space) it renders with those it has, and a
// module whose parameter setup is inconsistent is a failed render.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "examples/sample_sources.h"
#include "hostsim/gpu_choice.h"
#include "imageio/image_files.h"
#include "tests/cmd/stratova_child.h"
#include "tests/imageio/straight_files.h"
#include "tests/imageio/test_folder.h"

namespace stratova::cli {
namespace {

namespace fs = std::filesystem;
using testing::ChildRun;
using testing::kSanitizedProgram;
using testing::runStratovaChild;

// A user id no account has, so that no other process counts against its process limit.
constexpr uid_t kUnusedId = 54329;

class NoAbort : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = testFolder("stratova-noabort-");
    fs::create_directories(dir);
    fs::permissions(dir, fs::perms::all);  // writable by the unprivileged user the program may run as
    writeImageFile(path("logo.png"), straightOf(samples::logoWithHoles(60, 40)), 8);
    fs::permissions(path("logo.png"), fs::perms::all);
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string path(const std::string& name) const { return (dir / name).string(); }
  size_t filesStartingWith(const std::string& prefix) const {
    size_t n = 0;
    for (const auto& entry : fs::directory_iterator(dir))
      n += entry.path().filename().string().rfind(prefix, 0) == 0;
    return n;
  }
  fs::path dir;
};

// The child as a user of its own with at most `threads` processes and threads: root's own limit is not
// enforced, so a root test gives the program up to an unused user first.
std::function<void()> threadLimit(rlim_t threads) {
  return [threads] {
    if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(kUnusedId) != 0 || setuid(kUnusedId) != 0))
      _exit(126);
    const rlimit limit{threads, threads};
    setrlimit(RLIMIT_NPROC, &limit);
  };
}

TEST_F(NoAbort, RendersWithTheThreadsThatCanBeCreated) {
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root to run the program as a user of its own under a process limit";
  // That user runs a copy in the test's folder: the build's own may lie in a folder private to root.
  const testing::ProgramCopy copy = testing::copyProgramFor(kUnusedId, kUnusedId, dir);
  if (!copy.why.empty()) GTEST_SKIP() << copy.why;
  struct Case {
    std::vector<std::string> args;
    rlim_t threads;
    size_t frames;
  };
  const Case cases[] = {
      {{"--jobs", "16", "--frames", "0-20", "-o", path("jobs_##.png")}, 12, 21},
      {{"--threads", "16", "-o", path("threads.png")}, 3, 1},
      {{"--jobs", "4", "--threads", "4", "--frames", "0-5", "-o", path("alone_##.png")}, 1, 6},
  };
  // A sanitizer's leak check starts a thread when the program ends, which the process limit refuses.
  if (kSanitizedProgram) setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--module", copy.module, "render", path("logo.png"),
                                     "--comp",   "160x90",    "--quiet"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ChildRun run = runStratovaChild(args, threadLimit(c.threads), false, copy.program);
    const std::string prefix = fs::path(c.args[c.args.size() - 1]).filename().string().substr(0, 4);
    EXPECT_EQ(run.signal, 0) << run.err;
    EXPECT_EQ(run.exitCode, 0) << c.threads << " threads: " << run.err;
    EXPECT_EQ(filesStartingWith(prefix), c.frames) << c.threads << " threads";
  }
}

// With the address space capped, thread stacks and then frames run out: the run ends with exit 0 or with
// a message (the writer that runs out of memory still reports it as exit 2), never with a signal.
TEST_F(NoAbort, ACappedAddressSpaceEndsWithAMessage) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer cannot run with the address space capped";
#endif
  const ChildRun run =
      runStratovaChild({"render", path("logo.png"), "--comp", "160x90", "--quiet", "--gpu", "off", "--jobs",
                        "64", "--frames", "0-99", "-o", path("capped_##.png")},
                       [] {
                         const rlimit limit{600u << 20, 600u << 20};
                         setrlimit(RLIMIT_AS, &limit);
                       });
  EXPECT_EQ(run.signal, 0) << run.err;
  EXPECT_TRUE(run.exitCode == 0 ||
              ((run.exitCode == 1 || run.exitCode == 2) && run.err.rfind("stratova: ", 0) == 0))
      << run.err;
  if (run.exitCode == 0) {
    EXPECT_EQ(filesStartingWith("capped_"), 100u);
  }
}

// Under an address-space limit too tight for the GPU driver to start in (it would end the process inside its
// initialisation), the driver is not started: the frame is cast on the CPU with that reason, and --gpu
// require fails with it.
TEST_F(NoAbort, NoGpuIsTriedWhereTheAddressSpaceLeavesTheDriverNoRoom) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer cannot run with the address space capped";
#endif
  // Whether this build and machine have a device the driver would otherwise start.
  const bool device = !hostsim::findAnyComputeDevice().empty();
  struct Case {
    const char* gpu;
    rlim_t megabytes;
    int exitCode;
    const char* says;  // with a device
  };
  const Case cases[] = {
      {"require", 300, 1, "--gpu require: the address-space limit (ulimit -v) of 300 MiB leaves "},
      {"require", 250, 1, "--gpu require: the address-space limit (ulimit -v) of 250 MiB leaves "},
      {"auto", 300, 0, "1 on the CPU: the address-space limit (ulimit -v) of 300 MiB leaves "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.gpu) + " under " + std::to_string(c.megabytes) + " MiB");
    const std::string output = path(std::string("gpu_") + c.gpu + ".png");
    const ChildRun run = runStratovaChild(
        {"render", path("logo.png"), "--comp", "160x90", "--threads", "1", "--gpu", c.gpu, "-o", output},
        [bytes = c.megabytes << 20] {
          const rlimit limit{bytes, bytes};
          setrlimit(RLIMIT_AS, &limit);
        });
    EXPECT_EQ(run.signal, 0) << run.err;
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    EXPECT_EQ(fs::exists(output), c.exitCode == 0);
    if (device) {
      EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    }
  }
}

TEST_F(NoAbort, AnInconsistentParameterSetupIsAFailedRender) {
  struct Case {
    const char* module;
    const char* reason;
  };
  const Case cases[] = {
      {"count", "reported 3 parameters but declared 2"},
      {"popup", "is a popup of 3 choices naming 2"},
      {"name", "has a name without its terminating zero"},
      {"slider", "lies outside its valid range"},
      {"group", "groups are not ended"},
  };
  for (const Case& c : cases) {
    const std::string module = std::string(FLAWED_MODULES) + "/libflawed_params_" + c.module + ".so";
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"--module", module, "render", path("logo.png"), "-o", path("flawed.png")},
          std::vector<std::string>{"--module", module, "controls"}}) {
      const ChildRun run = runStratovaChild(command);
      EXPECT_EQ(run.exitCode, 1) << c.module << ": " << run.err;
      EXPECT_EQ(run.err.rfind("stratova: the module's parameter setup failed: ", 0), 0u) << run.err;
      EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
    }
    EXPECT_FALSE(fs::exists(path("flawed.png")));
  }
}

}  // namespace
}  // namespace stratova::cli
