#include "imageio/same_file.h"

#include <algorithm>
#include <filesystem>
#include <unordered_map>

#include "imageio/tool_errors.h"
#include "imageio/utf8_path.h"

namespace stratova::cli {

namespace {

namespace fs = std::filesystem;

fs::path resolved(const fs::path& path) {
  std::error_code ec;
  const fs::path absolute = fs::absolute(path, ec);
  if (ec) return path.lexically_normal();
  const fs::path result = fs::weakly_canonical(absolute, ec);
  return ec ? absolute.lexically_normal() : result;
}

bool hasOtherNames(const fs::path& path) {
  std::error_code ec;
  const std::uintmax_t links = fs::hard_link_count(path, ec);
  return !ec && links > 1;
}

struct ResolvedPath {
  fs::path path;    // with links, "." and ".." resolved
  bool hardLinked;  // an existing file with more than one name
};

// Resolves paths. The folder of a file that is not itself a link is resolved once: a sequence's thousands
// of files share one, and a missing file costs one look.
class PathResolver {
 public:
  ResolvedPath operator()(const fs::path& path) {
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(path, ec);
    const fs::path name = path.filename();
    if (fs::is_symlink(status) || name.empty() || name == "." || name == "..")
      return {resolved(path), fs::exists(status) && hasOtherNames(path)};
    const auto [at, added] = folders_.try_emplace(path.parent_path().native());
    if (added) at->second = resolved(path.has_parent_path() ? path.parent_path() : fs::path("."));
    return {at->second / name, fs::is_regular_file(status) && hasOtherNames(path)};
  }

 private:
  std::unordered_map<fs::path::string_type, fs::path> folders_;
};

// The key under which two paths may be the same file: their resolved text, ASCII letters folded, since a
// file system may ignore case; candidates with the same key are confirmed by identity.
std::string foldedKey(const fs::path& path) {
  std::string key = utf8Of(path);
  std::transform(key.begin(), key.end(), key.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  return key;
}

}  // namespace

void refuseOutputsAmongInputs(const std::vector<std::string>& outputs, const std::vector<InputFile>& inputs) {
  PathResolver resolve;
  std::vector<fs::path> resolvedInputs;
  std::unordered_multimap<std::string, size_t> byKey;
  std::vector<size_t> hardLinked;  // another name of one of these may be an output
  for (size_t i = 0; i < inputs.size(); ++i) {
    ResolvedPath input = resolve(pathFromUtf8(inputs[i].path));
    byKey.emplace(foldedKey(input.path), i);
    if (input.hardLinked) hardLinked.push_back(i);
    resolvedInputs.push_back(std::move(input.path));
  }
  for (const std::string& output : outputs) {
    const fs::path path = pathFromUtf8(output);
    const ResolvedPath resolvedOutput = resolve(path);
    std::vector<size_t> candidates;
    const auto [first, last] = byKey.equal_range(foldedKey(resolvedOutput.path));
    for (auto it = first; it != last; ++it) candidates.push_back(it->second);
    if (resolvedOutput.hardLinked) candidates.insert(candidates.end(), hardLinked.begin(), hardLinked.end());
    for (const size_t i : candidates) {
      std::error_code ec;
      if (resolvedInputs[i] == resolvedOutput.path || fs::equivalent(path, pathFromUtf8(inputs[i].path), ec))
        throw UsageError("-o: " + output + " is the same file as " + inputs[i].role + " " + inputs[i].path +
                         ": the render would write over what it reads");
    }
  }
}

}  // namespace stratova::cli
