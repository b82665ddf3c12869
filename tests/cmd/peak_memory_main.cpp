// peak_memory FILE PROGRAM [ARGS...]: runs PROGRAM, writes its peak resident memory in bytes (wait4's
// ru_maxrss) to FILE and exits as it exited (128 + the signal that ended it). A process's peak counts
// what it held before it started the program, so the tests measure through this small process rather
// than forking their own, much larger one.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 3) return 125;
  const pid_t pid = fork();
  if (pid == 0) {
    execv(argv[2], argv + 2);
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return 125;
  FILE* out = std::fopen(argv[1], "w");
  if (out == nullptr) return 125;
  std::fprintf(out, "%lld\n", static_cast<long long>(usage.ru_maxrss) * 1024);  // kilobytes on Linux
  std::fclose(out);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
