// `stratova preview` as a process: whatever signal ends it, even in the middle of writing a frame, its
// private folder goes with it, and it ends by that signal.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

namespace stratova::cli {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Preview {
  pid_t pid = -1;
  int port = 0;
  std::string token;
};

// Starts the program with its temporary files in `temp`, and reads the address it prints.
Preview startPreview(const fs::path& temp) {
  int out[2];
  if (::pipe(out) != 0) return {};
  const std::string logo = std::string(STRATOVA_EXAMPLES) + "/logo.png";
  Preview p;
  p.pid = ::fork();
  if (p.pid == 0) {
    ::dup2(out[1], 1);
    ::close(out[0]);
    ::close(out[1]);
    ::setenv("TMPDIR", temp.c_str(), 1);
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    ::execl(STRATOVA_PROGRAM, STRATOVA_PROGRAM, "preview", logo.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(out[1]);
  // "… http://127.0.0.1:PORT/?token=TOKEN" and a line end.
  const std::string prefix = "http://127.0.0.1:";
  std::string printed;
  char buffer[256];
  for (ssize_t n; printed.find('\n', printed.find(prefix)) == std::string::npos &&
                  (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
    printed.append(buffer, static_cast<size_t>(n));
  ::close(out[0]);
  const size_t at = printed.find(prefix);
  const size_t query = printed.find("/?token=", at);
  if (at != std::string::npos && query != std::string::npos) {
    p.port = std::atoi(printed.c_str() + at + prefix.size());
    p.token = printed.substr(query + 8, printed.find_first_not_of("0123456789abcdef", query + 8) - query - 8);
  }
  return p;
}

TEST(PreviewProcess, EveryEndingSignalTakesThePrivateFolder) {
  for (const int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGALRM}) {
    SCOPED_TRACE(::strsignal(sig));
    const fs::path temp = fs::temp_directory_path() / ("preview-signal-" + std::to_string(::getpid()));
    fs::remove_all(temp);
    fs::create_directories(temp);
    const Preview preview = startPreview(temp);
    ASSERT_GT(preview.port, 0) << "the preview printed no address";
    const fs::path folder = fs::directory_iterator(temp)->path();  // its private folder

    // Full-resolution frames, asked for one after another, until the preview is gone.
    std::atomic<bool> done{false};
    std::thread frames([&] {
      httplib::Client client("127.0.0.1", preview.port);
      client.set_read_timeout(30, 0);
      for (int i = 0; i < 300 && !done; ++i)
        if (!client.Get("/api/frame?frame=0&scale=1", {{"X-Stratova-Token", preview.token}})) break;
    });
    // The signal comes while a frame is being written: once anything shows in the private folder.
    const auto giveUp = std::chrono::steady_clock::now() + 60s;
    bool writing = false;
    while (!(writing = !fs::is_empty(folder)) && std::chrono::steady_clock::now() < giveUp)
      std::this_thread::sleep_for(1ms);
    ::kill(preview.pid, sig);
    int status = 0;
    ASSERT_EQ(::waitpid(preview.pid, &status, 0), preview.pid);
    done = true;
    frames.join();
    EXPECT_TRUE(writing) << "no frame was seen being written";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << "status " << status;
    EXPECT_FALSE(fs::exists(folder)) << "the private folder stays";
    fs::remove_all(temp);
  }
}

}  // namespace
}  // namespace stratova::cli
