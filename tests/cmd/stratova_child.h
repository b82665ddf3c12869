// Runs the stratova program in a child process, as a user would, and reports how it ended, what it wrote
// and, when asked, its peak resident memory, so that tests can check what no in-process call can: the
// exit status where the program would abort, and the memory it really took.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "hostsim/module_loader.h"

namespace stratova::cli::testing {

struct ChildRun {
  int exitCode = -1;  // -1 when a signal ended it
  int signal = 0;
  uint64_t peakBytes = 0;  // measured only when asked for
  std::string err;         // stderr and stdout, in the order written
};

// Whether the program is built with a sanitizer, as this test is: its runtime adds shadow memory and a
// quarantine of freed blocks to what the program holds, so peak memory says nothing of the program's own, and
// its leak checker needs a thread of its own when the program ends.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kSanitizedProgram = true;
#else
inline constexpr bool kSanitizedProgram = false;
#endif

// `prepare` runs in the child before the program starts (limits, another user); it must only make system
// calls. The child's output goes to a pipe read here until the child closes it. With `measurePeak` the
// program runs under the small peak_memory process, whose own few pages are all the peak adds. `program`
// is the build's own unless a copy is given (ProgramCopy, for another user).
inline ChildRun runStratovaChild(const std::vector<std::string>& args,
                                 const std::function<void()>& prepare = {}, bool measurePeak = false,
                                 const std::string& program = STRATOVA_PROGRAM) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return {};
  char peakFile[] = "/tmp/stratova-peak-XXXXXX";
  const int peakFd = measurePeak ? mkstemp(peakFile) : -1;
  if (peakFd >= 0) close(peakFd);
  std::vector<std::string> argv;
  if (peakFd >= 0) argv = {PEAK_MEMORY_PROGRAM, peakFile};
  argv.push_back(program);
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> pointers;
  for (std::string& a : argv) pointers.push_back(a.data());
  pointers.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(pipeFds[1], 1);
    dup2(pipeFds[1], 2);
    close(pipeFds[0]);
    close(pipeFds[1]);
    if (prepare) prepare();
    execv(pointers[0], pointers.data());
    _exit(127);
  }
  close(pipeFds[1]);
  ChildRun run;
  char buffer[4096];
  for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;)
    run.err.append(buffer, static_cast<size_t>(n));
  close(pipeFds[0]);
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return run;
  if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
  if (peakFd >= 0) {
    if (run.exitCode > 128) {  // peak_memory's report of a signal
      run.signal = run.exitCode - 128;
      run.exitCode = -1;
    }
    if (FILE* f = std::fopen(peakFile, "r")) {
      unsigned long long bytes = 0;
      if (std::fscanf(f, "%llu", &bytes) == 1) run.peakBytes = bytes;
      std::fclose(f);
    }
    unlink(peakFile);
  }
  return run;
}

// The program and the module it loads, copied for a run as another user, who cannot reach the build's own
// copies when the clone lies in a private folder (mode 0700, as `mktemp -d` makes it, or root's home).
// `why` is empty when `uid` can run the copy, and otherwise says why not (a private folder above `folder`
// as well): the caller skips, saying so.
struct ProgramCopy {
  std::string program;
  std::string module;  // for --module
  std::string why;
};

inline ProgramCopy copyProgramFor(uid_t uid, gid_t gid, const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  const fs::path bin = folder / "program";
  ProgramCopy copy{(bin / "stratova").string(),
                   (bin / fs::path(hostsim::defaultModulePath()).filename()).string(), ""};
  std::error_code ec;
  fs::create_directories(bin, ec);
  if (!ec) fs::copy_file(STRATOVA_PROGRAM, copy.program, fs::copy_options::overwrite_existing, ec);
  if (!ec) fs::copy_file(hostsim::defaultModulePath(), copy.module, fs::copy_options::overwrite_existing, ec);
  const auto readable = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                        fs::perms::others_read | fs::perms::others_exec;
  for (const fs::path& p : {bin, fs::path(copy.program), fs::path(copy.module)})
    if (!ec) fs::permissions(p, readable, ec);
  if (ec) return {"", "", "cannot copy the program into " + bin.string() + ": " + ec.message()};
  const pid_t pid = fork();
  if (pid == 0) {
    const bool reached = setgroups(0, nullptr) == 0 && setgid(gid) == 0 && setuid(uid) == 0 &&
                         access(copy.program.c_str(), X_OK) == 0 && access(copy.module.c_str(), R_OK) == 0;
    _exit(reached ? 0 : 1);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    copy.why = "user " + std::to_string(uid) + " cannot reach " + bin.string() +
               " (a folder above it is private to its owner)";
  return copy;
}

}  // namespace stratova::cli::testing
