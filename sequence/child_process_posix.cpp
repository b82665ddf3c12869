#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "imageio/tool_errors.h"
#include "sequence/child_process.h"

extern char** environ;

namespace stratova::cli {

namespace {

void closeIfOpen(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Reads both captured streams until both are closed, without letting either fill up.
void drain(int& out, int& err, std::string& outText, std::string& errText) {
  char buffer[4096];
  while (out >= 0 || err >= 0) {
    pollfd fds[2] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      int& fd = i == 0 ? out : err;
      if (fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n > 0) {
        (i == 0 ? outText : errText).append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        closeIfOpen(fd);
      }
    }
  }
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv, int streams) {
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
  pid_t pid = -1;
  const int failed = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (in[0] >= 0) ::close(in[0]);
  if (out[1] >= 0) ::close(out[1]);
  if (err[1] >= 0) ::close(err[1]);
  stdin_ = in[1];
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
    const ssize_t n = ::write(stdin_, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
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
  int status = 0;
  while (::waitpid(static_cast<pid_t>(pid_), &status, 0) < 0)
    if (errno != EINTR) return -1;
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace stratova::cli
