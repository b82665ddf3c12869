// The Windows build renders stills and image sequences only: video files and the farm need programs
// (ffmpeg, sbatch) that it does not run.
#include "imageio/tool_errors.h"
#include "sequence/child_process.h"

namespace stratova::cli {

ChildProcess::ChildProcess(const std::vector<std::string>& argv, int, int) {
  throw RenderError("running " + (argv.empty() ? std::string("programs") : argv[0]) +
                    " is not supported by the Windows build");
}

ChildProcess::~ChildProcess() = default;

bool ChildProcess::write(const void*, size_t) {
  return false;
}

void ChildProcess::closeStdin() {}

int ChildProcess::wait() {
  return -1;
}

}  // namespace stratova::cli
