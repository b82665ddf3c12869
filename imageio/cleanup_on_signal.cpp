#include "imageio/cleanup_on_signal.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "imageio/utf8_path.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace stratova::cli {

namespace {

struct Registry {
  std::mutex mutex;
  std::vector<std::pair<int, std::string>> files;  // a folder's descriptor (or -1) and a name in it
  std::vector<std::string> folders;                 // removed with everything in them
  std::vector<long> children;
};

std::atomic<void (*)(int)> interruptHandler{nullptr};

Registry& registry() {
  static Registry* r = new Registry;  // never destroyed: the cleanup may run while the program exits
  return *r;
}

// Removes a file, or a folder when it is one (and empty), without following a link at its name. False
// when it is still there (a folder not empty yet).
bool removeTemporary(int folder, const std::string& name) {
#if defined(_WIN32)
  (void)folder;
  std::error_code ec;
  std::filesystem::remove(pathFromUtf8(name), ec);
  return !ec;
#else
  const int at = folder >= 0 ? folder : AT_FDCWD;
  if (::unlinkat(at, name.c_str(), 0) == 0 || errno == ENOENT) return true;
  if (errno != EISDIR && errno != EPERM) return false;
  return ::unlinkat(at, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT;
#endif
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
  // Again while anything goes: a folder registered before what is in it goes once that is gone.
  std::vector<bool> gone(r.files.size(), false);
  for (bool progress = true; progress;) {
    progress = false;
    for (size_t i = 0; i < r.files.size(); ++i)
      if (!gone[i] && removeTemporary(r.files[i].first, r.files[i].second)) gone[i] = progress = true;
  }
  for (const std::string& folder : r.folders) {
    std::error_code ignored;
    std::filesystem::remove_all(pathFromUtf8(folder), ignored);
  }
}

#if defined(_WIN32)
BOOL WINAPI onConsoleInterrupt(DWORD) {
  if (void (*handler)(int) = interruptHandler.load()) handler(SIGINT);
  cleanUp();
  return FALSE;  // the default handler then ends the process
}
#else
constexpr int kInterrupts[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM};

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

void registerTemporaryFile(const std::string& name, int folder) {
  registry().files.emplace_back(folder, name);
}

void forgetTemporaryFile(const std::string& name, int folder) {
  std::erase(registry().files, std::pair(folder, name));
}

void registerTemporaryFolder(const std::string& path) {
  registry().folders.push_back(path);
}

void forgetTemporaryFolder(const std::string& path) {
  std::erase(registry().folders, path);
}

void registerChildProcess(long pid) {
  registry().children.push_back(pid);
}

void forgetChildProcess(long pid) {
  std::erase(registry().children, pid);
}

}  // namespace stratova::cli
