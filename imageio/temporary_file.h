// A file written under a temporary name beside its final one and renamed into place when complete, so that
// a file under its final name is always whole, safely also in a folder that other users may write into.
//
// On Linux and other POSIX systems the temporary is a private folder (mode 0700, made by mkdtemp beside
// the final file, named as temporary_name.h says) holding the file, which is created exclusively and
// written only through the descriptor that creation returned; a program that writes the file itself
// (ffmpeg) is started inside the folder, through its descriptor, and opens it there by its short name. No
// path in the shared folder is opened twice: another user who renames the temporary or puts a symbolic link
// in its place can neither redirect the writing nor the rename into place, which also goes through the
// folder's descriptor. While it is written the file is locked (flock), which tells a live writer's
// temporary from one a killed process left behind (removeStaleTemporaries).
//
// On Windows the temporary is a file of such a name in the final file's folder, created exclusively and
// written through the descriptor of that creation, with no lock: temporaries left by killed processes are
// not removed there.
//
// The temporary is registered for removal on an interrupt and removed when the object goes without
// commit().
#pragma once

#include <string>
#include <vector>

namespace stratova::cli {

class TemporaryFile {
 public:
  // Creates the empty temporary file for `target`, in its folder. Throws RenderError naming `target` when
  // it cannot be created.
  explicit TemporaryFile(const std::string& target);
  ~TemporaryFile();
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  // Where the file is, for messages.
  const std::string& path() const { return path_; }
  // The file, open for writing (and locked): every byte of it is written through this descriptor, or by
  // a program started in folder().
  int descriptor() const { return fd_; }
  // The private folder, open (-1 on Windows), and the file's name in it (on Windows its whole path): a
  // program that writes the file by name is started in that folder.
  int folder() const { return folderFd_; }
  const std::string& nameInFolder() const { return name_; }

  // Renames the file to the target, replacing a file or link there. Throws RenderError with the system's
  // reason.
  void commit();

 private:
  void remove() noexcept;

  std::string target_;
  std::string path_;
  std::string name_;
  std::string folderPath_;  // the private folder (POSIX)
  int folderFd_ = -1;
  int fd_ = -1;
  bool committed_ = false;
};

// Removes the temporaries of `targets` (final files' paths) that processes of this machine left when they
// ended without removing them (killed by SIGKILL or the OOM killer, a node or container stopped): those
// named for one of these files and this machine whose file this user may write and nobody holds locked. A
// live writer's temporary is never removed (it holds the lock), nor another machine's (a lock held there
// may not be seen here, as over NFS). Call it before this process makes temporaries of these files. Errors
// are ignored: this is tidying. Does nothing on Windows.
void removeStaleTemporaries(const std::vector<std::string>& targets);

}  // namespace stratova::cli
