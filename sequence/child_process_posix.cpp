#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <mutex>

#include "imageio/cleanup_on_signal.h"
#include "imageio/tool_errors.h"
#include "sequence/child_process.h"

extern char** environ;

namespace stratova::cli {

namespace {

void closeIfOpen(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Reads what is there of a captured stream into `text`; closes it at its end.
void readSome(int& fd, std::string& text) {
  char buffer[4096];
  const ssize_t n = ::read(fd, buffer, sizeof buffer);
  if (n > 0) {
    text.append(buffer, static_cast<size_t>(n));
  } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
    closeIfOpen(fd);
  }
}

// Reads both captured streams until both are closed, without letting either fill up.
void drain(int& out, int& err, std::string& outText, std::string& errText) {
  while (out >= 0 || err >= 0) {
    pollfd fds[2] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (out >= 0 && fds[0].revents != 0) readSome(out, outText);
    if (err >= 0 && fds[1].revents != 0) readSome(err, errText);
  }
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv, int streams, int workingFolder) {
  if (argv.empty()) throw RenderError("no program to run");
  // A program that stops reading must not end this one: writes then fail with EPIPE instead.
  ::signal(SIGPIPE, SIG_IGN);
  int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
  auto makePipe = [](int(&p)[2]) {
    if (::pipe(p) != 0) throw RenderError(std::string("cannot make a pipe: ") + std::strerror(errno));
    ::fcntl(p[0], F_SETFD, FD_CLOEXEC);
    ::fcntl(p[1], F_SETFD, FD_CLOEXEC);
  };
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (workingFolder >= 0 && posix_spawn_file_actions_addfchdir_np(&actions, workingFolder) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    throw RenderError("cannot run " + argv[0] + ": out of memory");
  }
  if (streams & kPipeStdin) {
    makePipe(in);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  if (streams & kCaptureStdout) {
    makePipe(out);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  }
  if (streams & kCaptureStderr) {
    makePipe(err);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
  }
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // The program gets the interrupts this process keeps for its cleanup thread unblocked.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t mask;
  ::pthread_sigmask(SIG_SETMASK, nullptr, &mask);
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) sigdelset(&mask, sig);
  posix_spawnattr_setsigmask(&attributes, &mask);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
  pid_t pid = -1;
  int failed = 0;
  {
    // Started and registered as one step: an interrupt stops every program that was started.
    const std::unique_lock<std::mutex> lock = lockCleanupRegistry();
    failed = ::posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), environ);
    if (failed == 0) registerChildProcess(pid);
  }
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (in[0] >= 0) ::close(in[0]);
  if (out[1] >= 0) ::close(out[1]);
  if (err[1] >= 0) ::close(err[1]);
  stdin_ = in[1];
  // Written without blocking, so that captured output can be read meanwhile.
  if (stdin_ >= 0) ::fcntl(stdin_, F_SETFL, ::fcntl(stdin_, F_GETFL) | O_NONBLOCK);
  stdoutPipe_ = out[0];
  stderrPipe_ = err[0];
  if (failed != 0) {
    closeIfOpen(stdin_);
    closeIfOpen(stdoutPipe_);
    closeIfOpen(stderrPipe_);
    throw RenderError("cannot run " + argv[0] + ": " + std::strerror(failed));
  }
  pid_ = pid;
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0) wait();
  closeIfOpen(stdin_);
  closeIfOpen(stdoutPipe_);
  closeIfOpen(stderrPipe_);
}

bool ChildProcess::write(const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0 && stdin_ >= 0) {
    // Captured output is read while waiting, so that the program never waits on its own output while this
    // one waits on the program's input.
    pollfd fds[3] = {{stdin_, POLLOUT, 0}, {stdoutPipe_, POLLIN, 0}, {stderrPipe_, POLLIN, 0}};
    if (::poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (stdoutPipe_ >= 0 && fds[1].revents != 0) readSome(stdoutPipe_, stdout_);
    if (stderrPipe_ >= 0 && fds[2].revents != 0) readSome(stderrPipe_, stderr_);
    if (fds[0].revents == 0) continue;
    const ssize_t n = ::write(stdin_, p, size);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return false;
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
  return size == 0;
}

void ChildProcess::closeStdin() {
  closeIfOpen(stdin_);
}

int ChildProcess::wait() {
  closeStdin();
  drain(stdoutPipe_, stderrPipe_, stdout_, stderr_);
  if (pid_ <= 0) return -1;
  const pid_t pid = static_cast<pid_t>(pid_);
  pid_ = -1;
  // Waits for the end without reaping, then reaps and unregisters as one step: an interrupt never stops
  // a process id that is no longer this program's.
  siginfo_t info = {};
  while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
  }
  const std::unique_lock<std::mutex> lock = lockCleanupRegistry();
  forgetChildProcess(pid);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace stratova::cli
