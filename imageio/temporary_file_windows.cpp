// Temporary files on Windows: a file of a random name beside the final one, created exclusively and
// written through the descriptor of that creation. It is shared for deletion, so that an interrupt's
// cleanup can remove it while it is open. No lock tells a live writer's temporary from a killed one's, so
// none is removed as stale.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <filesystem>
#include <random>

#include "hostsim/windows_text.h"
#include "imageio/cleanup_on_signal.h"
#include "imageio/temporary_file.h"
#include "imageio/temporary_name.h"
#include "imageio/tool_errors.h"
#include "imageio/utf8_path.h"

namespace stratova::cli {

namespace {

// Attempts at a name not taken yet.
constexpr int kAttempts = 100;

std::string randomPart() {
  static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device random;
  std::uniform_int_distribution<size_t> pick(0, sizeof kLetters - 2);
  std::string part;
  for (size_t i = 0; i < kTemporaryRandomLength; ++i) part += kLetters[pick(random)];
  return part;
}

}  // namespace

TemporaryFile::TemporaryFile(const std::string& target) : target_(target) {
  std::filesystem::path file = pathFromUtf8(target);
  const std::string prefix = temporaryNamePrefix(utf8Of(file.filename()), hostNameForTemporaries());
  // Made here, under the registry's lock, so that an interrupt finds it registered or not yet there.
  const std::unique_lock<std::mutex> lock = lockCleanupRegistry();
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    file.replace_filename(pathFromUtf8(prefix + randomPart()));
    const std::string path = utf8Of(file);
    const HANDLE handle =
        CreateFileW(hostsim::widen(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) continue;
      throw RenderError(target_ + ": cannot write into its folder: " + hostsim::systemErrorText(error));
    }
    fd_ = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
    if (fd_ < 0) {
      CloseHandle(handle);
      DeleteFileW(hostsim::widen(path).c_str());
      throw RenderError(target_ + ": cannot write into its folder: out of file descriptors");
    }
    path_ = path;
    name_ = path;
    registerTemporaryFile(path_);
    return;
  }
  throw RenderError(target_ + ": cannot write into its folder: every temporary name tried was taken");
}

TemporaryFile::~TemporaryFile() {
  if (!committed_) remove();
}

void TemporaryFile::remove() noexcept {
  const std::unique_lock<std::mutex> lock = lockCleanupRegistry();
  if (fd_ >= 0) _close(fd_);
  fd_ = -1;
  std::error_code ignored;
  std::filesystem::remove(pathFromUtf8(path_), ignored);
  forgetTemporaryFile(path_);
}

void TemporaryFile::commit() {
  const std::unique_lock<std::mutex> lock = lockCleanupRegistry();
  // The file is complete (its writer has flushed and closed its own descriptor): this one is closed
  // before the rename.
  if (fd_ >= 0) _close(fd_);
  fd_ = -1;
  std::error_code ec;
  std::filesystem::rename(pathFromUtf8(path_), pathFromUtf8(target_), ec);
  if (ec) throw RenderError(target_ + ": cannot write: " + ec.message());
  forgetTemporaryFile(path_);
  committed_ = true;
}

void removeStaleTemporaries(const std::vector<std::string>&) {}

}  // namespace stratova::cli
