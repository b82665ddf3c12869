// A file written under a temporary name beside its final one and renamed into place when complete, so that
// a file under its final name is always whole. The temporary name is short (".stratova-PID-N.tmp"), so any
// final name the system allows works; the file is registered for removal on an interrupt and removed when
// the object goes without commit().
#pragma once

#include <string>

namespace stratova::cli {

class TemporaryFile {
 public:
  // Creates the empty temporary file in `target`'s folder. Throws RenderError naming `target` when it cannot
  // be created.
  explicit TemporaryFile(const std::string& target);
  ~TemporaryFile();
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  const std::string& path() const { return path_; }
  // Renames the file to the target, replacing a file there. Throws RenderError with the system's reason.
  void commit();

 private:
  std::string target_;
  std::string path_;
  bool committed_ = false;
};

}  // namespace stratova::cli
