// Another program run by the command (ffmpeg, sbatch): started from an argument vector, never through a
// shell, so no outside text can change what runs.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace stratova::cli {

class ChildProcess {
 public:
  enum Streams { kNone = 0, kPipeStdin = 1, kCaptureStdout = 2, kCaptureStderr = 4 };

  // Starts argv[0] (looked up on PATH when it has no '/') with argv, in the folder open as `workingFolder`
  // (a descriptor: the folder itself, whatever its name now leads to), or in this process's working folder
  // when it is -1. Throws RenderError when it cannot be started.
  ChildProcess(const std::vector<std::string>& argv, int streams, int workingFolder = -1);
  ~ChildProcess();  // closes the pipes and waits for the program if nobody did
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Writes to the program's standard input; false when the program no longer reads it.
  bool write(const void* data, size_t size);
  void closeStdin();
  // Waits for the program: its exit code, or -1 when a signal ended it. Captured output is read first.
  int wait();
  const std::string& capturedStdout() const { return stdout_; }
  const std::string& capturedStderr() const { return stderr_; }

 private:
  long pid_ = -1;
  int stdin_ = -1;
  int stdoutPipe_ = -1;
  int stderrPipe_ = -1;
  std::string stdout_;
  std::string stderr_;
};

}  // namespace stratova::cli
