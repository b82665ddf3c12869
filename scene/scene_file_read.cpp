// Scene files read from disk; the text is parsed as parseScene parses it.
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "hostsim/regular_file.h"
#include "imageio/tool_errors.h"
#include "imageio/utf8_path.h"
#include "scene/json_document.h"
#include "scene/scene_file.h"

namespace stratova::cli {

namespace {

// The text of `path`, which must be a regular file; reading stops one block past kMaxJsonBytes, for the
// parser to refuse.
std::string readJsonText(const std::string& path) {
  if (const std::string problem = hostsim::notARegularFile(path); !problem.empty())
    throw UsageError(path + ": " + problem);
  std::ifstream in(pathFromUtf8(path), std::ios::binary);
  if (!in) throw UsageError(path + ": cannot open: " + std::strerror(errno));
  std::string text;
  char buffer[1 << 16];
  while (text.size() <= kMaxJsonBytes && (in.read(buffer, sizeof buffer), in.gcount() > 0))
    text.append(buffer, static_cast<size_t>(in.gcount()));
  if (in.bad()) throw UsageError(path + ": cannot read: " + std::strerror(errno));
  return text;
}

}  // namespace

Scene readSceneFile(const std::string& path) {
  return parseScene(readJsonText(path), path, std::filesystem::path(path).parent_path().string());
}

Scene readSceneFile(const std::string& path, const std::string& baseFolder) {
  return parseScene(readJsonText(path), path, baseFolder);
}

}  // namespace stratova::cli
