#include "cli/same_file.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <unordered_map>

#include "cli/cli_error.h"
#include "cli/utf8_path.h"

namespace stratova::cli {

namespace {

namespace fs = std::filesystem;

fs::path resolved(const fs::path& path) {
  std::error_code ec;
  const fs::path result = fs::weakly_canonical(path, ec);
  return ec ? path.lexically_normal() : result;
}

// Paths with their links, "." and ".." resolved. The folder of a file that is not itself a link is
// resolved once: a sequence's thousands of files share one.
class PathResolver {
 public:
  fs::path operator()(const fs::path& path) {
    const fs::path name = path.filename();
    std::error_code ec;
    if (name.empty() || name == "." || name == ".." || fs::is_symlink(fs::symlink_status(path, ec)))
      return resolved(path);
    const auto [at, added] = folders_.try_emplace(path.parent_path());
    if (added) at->second = resolved(path.has_parent_path() ? path.parent_path() : fs::path("."));
    return at->second / name;
  }

 private:
  std::map<fs::path, fs::path> folders_;
};

// The key under which two paths may be the same file: their resolved text, ASCII letters folded, since a
// file system may ignore case; candidates with the same key are confirmed by identity.
std::string foldedKey(const fs::path& path) {
  std::string key = utf8Of(path);
  std::transform(key.begin(), key.end(), key.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  return key;
}

bool hasOtherNames(const fs::path& path) {
  std::error_code ec;
  const std::uintmax_t links = fs::hard_link_count(path, ec);
  return !ec && links > 1;
}

}  // namespace

void refuseOutputsAmongInputs(const std::vector<std::string>& outputs, const std::vector<InputFile>& inputs) {
  PathResolver resolve;
  std::vector<fs::path> resolvedInputs;
  std::unordered_multimap<std::string, size_t> byKey;
  std::vector<size_t> linked;  // inputs with hard links: another name may be an output
  for (size_t i = 0; i < inputs.size(); ++i) {
    const fs::path path = pathFromUtf8(inputs[i].path);
    resolvedInputs.push_back(resolve(path));
    byKey.emplace(foldedKey(resolvedInputs.back()), i);
    if (hasOtherNames(path)) linked.push_back(i);
  }
  for (const std::string& output : outputs) {
    const fs::path path = pathFromUtf8(output);
    const fs::path resolvedOutput = resolve(path);
    std::vector<size_t> candidates;
    const auto [first, last] = byKey.equal_range(foldedKey(resolvedOutput));
    for (auto it = first; it != last; ++it) candidates.push_back(it->second);
    if (hasOtherNames(path)) candidates.insert(candidates.end(), linked.begin(), linked.end());
    for (const size_t i : candidates) {
      std::error_code ec;
      if (resolvedInputs[i] == resolvedOutput || fs::equivalent(path, pathFromUtf8(inputs[i].path), ec))
        throw UsageError("-o: " + output + " is the same file as " + inputs[i].role + " " + inputs[i].path +
                         ": the render would write over what it reads");
    }
  }
}

}  // namespace stratova::cli
