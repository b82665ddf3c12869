#include "imageio/same_file.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <unordered_map>

#include "imageio/tool_errors.h"
#include "imageio/utf8_path.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace stratova::cli {

namespace {

namespace fs = std::filesystem;

// A file's or folder's identity, links followed: its device and inode (on Windows its volume's serial
// number and its file index), as text. Nothing when it does not exist or cannot be examined.
std::optional<std::string> identityOf(const fs::path& path) {
#if defined(_WIN32)
  const HANDLE handle = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info = {};
  const bool known = GetFileInformationByHandle(handle, &info);
  CloseHandle(handle);
  if (!known) return std::nullopt;
  return std::to_string(info.dwVolumeSerialNumber) + ":" +
         std::to_string((uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow);
#else
  struct stat st = {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
#endif
}

fs::path resolved(const fs::path& path) {
  std::error_code ec;
  const fs::path absolute = fs::absolute(path, ec);
  if (ec) return path.lexically_normal();
  const fs::path result = fs::weakly_canonical(absolute, ec);
  return ec ? absolute.lexically_normal() : result;
}

// Where a path's file is, as keys that two paths of one file share: the file's identity when it exists,
// and its folder's identity with its name in that folder, which is the same for two paths of a file not yet
// written whose folders are one folder reached two ways (a link, a bind mount). A folder that does not
// exist yet either is known by its resolved path.
struct Place {
  std::optional<std::string> file;
  std::string inFolder;
};

// Places of paths; each folder is examined once: a sequence's thousands of files share one.
class PlaceFinder {
 public:
  Place operator()(const fs::path& path) {
    fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    fs::path name = path.filename();
    if (name.empty() || name == "." || name == "..") {
      const fs::path whole = resolved(path);
      folder = whole.parent_path();
      name = whole.filename();
    }
    const auto [at, added] = folders_.try_emplace(folder.native());
    if (added) {
      const fs::path canonical = resolved(folder);
      at->second = identityOf(folder).value_or(identityOf(canonical).value_or("path " + utf8Of(canonical)));
    }
    return {identityOf(path), at->second + "/" + utf8Of(name)};
  }

 private:
  std::unordered_map<fs::path::string_type, std::string> folders_;
};

}  // namespace

void refuseOutputsAmongInputs(const std::vector<std::string>& outputs, const std::vector<InputFile>& inputs) {
  PlaceFinder placeOf;
  std::unordered_map<std::string, size_t> inputByKey;
  for (size_t i = 0; i < inputs.size(); ++i) {
    const Place input = placeOf(pathFromUtf8(inputs[i].path));
    if (input.file) inputByKey.emplace("file " + *input.file, i);
    inputByKey.emplace(input.inFolder, i);
  }
  for (const std::string& output : outputs) {
    const Place place = placeOf(pathFromUtf8(output));
    auto found = place.file ? inputByKey.find("file " + *place.file) : inputByKey.end();
    if (found == inputByKey.end()) found = inputByKey.find(place.inFolder);
    if (found == inputByKey.end()) continue;
    const InputFile& input = inputs[found->second];
    throw UsageError("-o: " + output + " is the same file as " + input.role + " " + input.path +
                     ": the render would write over what it reads");
  }
}

}  // namespace stratova::cli
