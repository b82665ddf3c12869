/*
 * Keeps a file under a temporary name beside its target until commit() renames it into place. The
 * constructor creates the empty file exclusively and registers it for cleanup on an interrupt. The
 * destructor removes it unless commit() succeeded, and commit() forgets it only after the rename.
 * Each step holds the cleanup registry's lock, so registration and creation or removal happen
 * together.
 */
#include "imageio/temporary_file.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "imageio/cleanup_on_signal.h"
#include "imageio/tool_errors.h"
#include "imageio/utf8_path.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>

#include "hostsim/windows_text.h"
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace stratova::cli {

namespace {

std::string temporaryNameBeside(const std::string& target) {
  // Shared by all threads; with the process id it gives distinct names such as
  // ".stratova-412-0.tmp" and ".stratova-412-1.tmp".
  static std::atomic<unsigned long> counter{0};
#if defined(_WIN32)
  const long pid = _getpid();
#else
  const long pid = ::getpid();
#endif
  std::filesystem::path path = pathFromUtf8(target);
  path.replace_filename(".stratova-" + std::to_string(pid) + "-" + std::to_string(counter++) + ".tmp");
  return utf8Of(path);
}

}  // namespace

TemporaryFile::TemporaryFile(const std::string& target)
    : target_(target), path_(temporaryNameBeside(target)) {
  // Made here, under the registry's lock, so that an interrupt finds it registered or not yet there.
  const std::unique_lock<std::mutex> lock = lockCleanupRegistry();
#if defined(_WIN32)
  const int fd =
      _wopen(hostsim::widen(path_).c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
  if (fd >= 0) _close(fd);
#else
  // O_EXCL makes creation fail instead of reusing a file already at that name.
  const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd >= 0) ::close(fd);
#endif
  if (fd < 0) throw RenderError(target_ + ": cannot write into its folder: " + std::strerror(errno));
  registerTemporaryFile(path_);
}

TemporaryFile::~TemporaryFile() {
  // A committed file now has the target's name and must stay.
  if (committed_) return;
  const std::unique_lock<std::mutex> lock = lockCleanupRegistry();
  std::error_code ignored;
  std::filesystem::remove(pathFromUtf8(path_), ignored);
  forgetTemporaryFile(path_);
}

void TemporaryFile::commit() {
  const std::unique_lock<std::mutex> lock = lockCleanupRegistry();
  std::error_code ec;
  std::filesystem::rename(pathFromUtf8(path_), pathFromUtf8(target_), ec);
  if (ec) throw RenderError(target_ + ": cannot write: " + ec.message());
  forgetTemporaryFile(path_);
  committed_ = true;
}

}  // namespace stratova::cli
