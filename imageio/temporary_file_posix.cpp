// Temporary files in private folders, written through their descriptors and locked while written.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>

#include "imageio/cleanup_on_signal.h"
#include "imageio/temporary_file.h"
#include "imageio/temporary_name.h"
#include "imageio/tool_errors.h"
#include "imageio/utf8_path.h"

namespace stratova::cli {

namespace {

// The file's name in its private folder: short, and no word of ffmpeg's messages, where it is replaced by
// the final file's name.
constexpr const char* kFileName = "partial";

// A temporary is made again when another process removed it while it was being made, taking it for one a
// killed run left (an empty folder, or a file not yet locked): this many times at most.
constexpr int kAttempts = 100;

void closeIfOpen(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// The folder a path's file is in, "." for a bare name.
std::string folderOf(const std::string& path) {
  const std::filesystem::path folder = pathFromUtf8(path).parent_path();
  return folder.empty() ? std::string(".") : utf8Of(folder);
}

struct Made {
  int folderFd = -1;
  int fd = -1;
  int error = 0;  // errno; EAGAIN: taken away or replaced meanwhile, to be made again
};

// Opens the folder mkdtemp has just made at `folder` and creates the locked file in it. The folder's name
// is in a folder others may write into, so it is opened once, without following a link, and used through
// its descriptor from then on; it is refused when its owner is not the owner the file system gives the
// file made in it (this user; nobody for root on NFS that squashes root; a file system without owners
// gives every file one): another user's folder swapped in meanwhile, in which that user could replace the
// file. Its mode is made 0700 where the umask or a folder of this user's swapped in left it otherwise (a
// file system without modes keeps its own).
Made fillPrivateFolder(const std::string& folder) {
  Made m;
  m.folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  struct stat dir = {};
  if (m.folderFd < 0 || ::fstat(m.folderFd, &dir) != 0) {
    m.error = EAGAIN;  // renamed, or replaced by a link, meanwhile
    return m;
  }
  if ((dir.st_mode & 0777) != 0700) ::fchmod(m.folderFd, 0700);
  m.fd = ::openat(m.folderFd, kFileName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (m.fd < 0) {
    // ENOENT: the folder was removed as a killed run's; EEXIST: a folder swapped in held the name.
    m.error = errno == ENOENT || errno == EEXIST ? EAGAIN : errno;
    return m;
  }
  struct stat file = {};
  if (::fstat(m.fd, &file) != 0 || dir.st_uid != file.st_uid) {
    m.error = EAGAIN;
    return m;
  }
  // A file system without locks (flock fails otherwise) still takes the file: it is only never taken
  // for a killed run's then.
  if (::flock(m.fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    m.error = EAGAIN;  // another process is removing it as a killed run's
    return m;
  }
  if (::fstat(m.fd, &file) != 0 || file.st_nlink == 0) m.error = EAGAIN;  // removed before it was locked
  return m;
}

// Removes what an attempt made: the file through the folder's descriptor, the folder (if empty) by name.
void undo(Made& m, const std::string& folder) {
  const bool fileMade = m.fd >= 0;
  closeIfOpen(m.fd);  // before it is removed (see TemporaryFile::remove)
  if (fileMade) ::unlinkat(m.folderFd, kFileName, 0);
  ::rmdir(folder.c_str());
  closeIfOpen(m.folderFd);
}

}  // namespace

TemporaryFile::TemporaryFile(const std::string& target) : target_(target), name_(kFileName) {
  std::filesystem::path pattern = pathFromUtf8(target);
  pattern.replace_filename(temporaryNamePrefix(utf8Of(pattern.filename()), hostNameForTemporaries()) +
                           std::string(kTemporaryRandomLength, 'X'));
  // Made here, under the registry's lock, so that an interrupt finds it registered or not yet there.
  const std::unique_lock<std::mutex> lock = lockCleanupRegistry();
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    std::string folder = utf8Of(pattern);
    if (::mkdtemp(folder.data()) == nullptr)  // exclusive, under a new random name until one is free
      throw RenderError(target_ + ": cannot write into its folder: " + std::strerror(errno));
    Made made = fillPrivateFolder(folder);
    if (made.error != 0) {
      const int error = made.error;
      undo(made, folder);
      if (error == EAGAIN) continue;
      throw RenderError(target_ + ": cannot write into its folder: " + std::strerror(error));
    }
    folderPath_ = folder;
    folderFd_ = made.folderFd;
    fd_ = made.fd;
    path_ = folder + "/" + kFileName;
    registerTemporaryFile(name_, folderFd_);
    registerTemporaryFile(folderPath_);
    return;
  }
  throw RenderError(target_ + ": cannot write into its folder: the temporary folders made there were taken " +
                    "away or replaced by others");
}

TemporaryFile::~TemporaryFile() {
  if (!committed_) remove();
}

void TemporaryFile::remove() noexcept {
  const std::unique_lock<std::mutex> lock = lockCleanupRegistry();
  // Closed before it is removed: NFS keeps a file removed while open under another name in its folder,
  // which could then not be removed.
  closeIfOpen(fd_);
  ::unlinkat(folderFd_, name_.c_str(), 0);
  ::rmdir(folderPath_.c_str());
  forgetTemporaryFile(name_, folderFd_);
  forgetTemporaryFile(folderPath_);
  closeIfOpen(folderFd_);
}

void TemporaryFile::commit() {
  {
    const std::unique_lock<std::mutex> lock = lockCleanupRegistry();
    // From the private folder by its descriptor, still locked: nothing another user did to the names in
    // the shared folder changes what is moved.
    if (::renameat(folderFd_, name_.c_str(), AT_FDCWD, target_.c_str()) != 0)
      throw RenderError(target_ + ": cannot write: " + std::strerror(errno));
    forgetTemporaryFile(name_, folderFd_);
    committed_ = true;
  }
  remove();  // the empty folder
}

namespace {

// Removes the temporary `name` in `folder` when its file (a regular file, which this user may write) is
// held locked by nobody: its writer has ended without removing it. An empty one is removed too: a writer
// that has just made it makes another when it finds it gone (fillPrivateFolder). Nothing outside the
// temporary is touched: the file is removed through the folder's descriptor, no link is followed.
void removeIfStale(int folder, const std::string& name) {
  int privateFd = ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (privateFd < 0) return;
  struct stat st = {};
  if (::fstatat(privateFd, kFileName, &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) ::unlinkat(folder, name.c_str(), AT_REMOVEDIR);
  } else if (S_ISREG(st.st_mode)) {
    // Opened for writing, as a lock emulated over NFS needs.
    int fd = ::openat(privateFd, kFileName, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      ::unlinkat(privateFd, kFileName, 0);
      closeIfOpen(fd);  // before the folder goes: NFS keeps a file removed while open
      ::unlinkat(folder, name.c_str(), AT_REMOVEDIR);
    }
    closeIfOpen(fd);
  }
  closeIfOpen(privateFd);
}

}  // namespace

void removeStaleTemporaries(const std::vector<std::string>& targets) {
  std::map<std::string, std::set<std::string>> hashesByFolder;
  for (const std::string& target : targets)
    hashesByFolder[folderOf(target)].insert(fileNameHash(utf8Of(pathFromUtf8(target).filename())));
  for (const auto& [folder, hashes] : hashesByFolder) {
    int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0) continue;
    std::vector<std::string> stale;
    const int listed = ::fcntl(folderFd, F_DUPFD_CLOEXEC, 0);
    if (DIR* entries = listed >= 0 ? ::fdopendir(listed) : nullptr) {
      while (const dirent* entry = ::readdir(entries)) {
        const std::optional<TemporaryNameParts> parts = partsOfTemporaryName(entry->d_name);
        if (parts && parts->host == hostNameForTemporaries() && hashes.contains(parts->hash))
          stale.emplace_back(entry->d_name);
      }
      ::closedir(entries);
    } else if (listed >= 0) {
      ::close(listed);
    }
    for (const std::string& name : stale) removeIfStale(folderFd, name);
    ::close(folderFd);
  }
}

}  // namespace stratova::cli
