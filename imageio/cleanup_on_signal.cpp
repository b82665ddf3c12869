#include "imageio/cleanup_on_signal.h"

#include <atomic>
#include <csignal>
#include <filesystem>
#include <system_error>
#include <thread>
#include <vector>

#include "imageio/utf8_path.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace stratova::cli {

namespace {

struct Registry {
  std::mutex mutex;
  std::vector<std::string> files;
  std::vector<long> children;
};

std::atomic<void (*)(int)> interruptHandler{nullptr};

Registry& registry() {
  static Registry* r = new Registry;  // never destroyed: the cleanup may run while the program exits
  return *r;
}

// Takes the lock for good and removes what is registered: children first, since a child may still be
// writing one of the files.
void cleanUp() {
  Registry& r = registry();
  r.mutex.lock();
#if !defined(_WIN32)
  for (const long pid : r.children) {
    ::kill(static_cast<pid_t>(pid), SIGKILL);
    while (::waitpid(static_cast<pid_t>(pid), nullptr, 0) < 0 && errno == EINTR) {
    }
  }
#endif
  for (const std::string& file : r.files) {
    std::error_code ignored;
    std::filesystem::remove(pathFromUtf8(file), ignored);
  }
}

#if defined(_WIN32)
BOOL WINAPI onConsoleInterrupt(DWORD) {
  if (void (*handler)(int) = interruptHandler.load()) handler(SIGINT);
  cleanUp();
  return FALSE;  // the default handler then ends the process
}
#else
constexpr int kInterrupts[] = {SIGINT, SIGTERM, SIGHUP};

[[noreturn]] void waitForInterrupt(sigset_t signals) {
  int sig = 0;
  while (::sigwait(&signals, &sig) != 0) {
  }
  if (void (*handler)(int) = interruptHandler.load()) handler(sig);
  cleanUp();
  // Ends the process by the same signal: its default action, delivered to this thread.
  struct sigaction standard = {};
  standard.sa_handler = SIG_DFL;
  ::sigaction(sig, &standard, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(sig);
  ::_exit(128 + sig);
}
#endif

}  // namespace

void installInterruptCleanup() {
#if defined(_WIN32)
  SetConsoleCtrlHandler(onConsoleInterrupt, TRUE);
#else
  ::signal(SIGXFSZ, SIG_IGN);
  sigset_t signals;
  sigemptyset(&signals);
  for (const int sig : kInterrupts) {
    struct sigaction current = {};
    if (::sigaction(sig, nullptr, &current) == 0 && current.sa_handler != SIG_IGN) sigaddset(&signals, sig);
  }
  ::pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  try {
    std::thread(waitForInterrupt, signals).detach();
  } catch (const std::system_error&) {
    // No thread to be had (a process limit): the signals keep their default action.
    ::pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
  }
#endif
}

void setInterruptHandler(void (*handler)(int)) {
  interruptHandler.store(handler);
}

std::unique_lock<std::mutex> lockCleanupRegistry() {
  return std::unique_lock<std::mutex>(registry().mutex);
}

void registerTemporaryFile(const std::string& path) {
  registry().files.push_back(path);
}

void forgetTemporaryFile(const std::string& path) {
  std::erase(registry().files, path);
}

void registerChildProcess(long pid) {
  registry().children.push_back(pid);
}

void forgetChildProcess(long pid) {
  std::erase(registry().children, pid);
}

}  // namespace stratova::cli
