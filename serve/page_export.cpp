/*
 * Prepares the embedded page for export. pageText puts a session token into HTML assets. writeFile
 * commits each file through a temporary name, and exportPage writes every asset plus controls.json
 * into one folder.
 */
#include <filesystem>

#include "imageio/image_codecs.h"
#include "imageio/temporary_file.h"
#include "imageio/tool_errors.h"
#include "serve/page_assets.h"

namespace stratova::cli {

std::string pageText(const PageAsset& asset, const std::string& token) {
  std::string text(asset.text);
  // rfind at 0 tests for a prefix, so "text/html; charset=utf-8" is also substituted.
  if (asset.contentType.rfind("text/html", 0) != 0) return text;
  for (size_t at = text.find("@TOKEN@"); at != std::string::npos;
       at = text.find("@TOKEN@", at + token.size()))
    text.replace(at, 7, token);
  return text;
}

namespace {

// Written whole under a temporary name, then renamed over any file of that name.
void writeFile(const std::filesystem::path& path, const std::string& bytes) {
  TemporaryFile file(path.string());
  FileWriter writer(file, path.string());
  writer.write(bytes.data(), bytes.size());
  writer.close();
  file.commit();
}

}  // namespace

void exportPage(const std::string& folder, const std::string& controlsJson) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error || !std::filesystem::is_directory(folder))
    throw UsageError("--export: cannot make the folder " + folder +
                     (error ? " (" + error.message() + ")" : ""));
  for (const PageAsset& asset : pageAssets()) {
    // "/" becomes index.html; other paths drop their leading slash, so "/app.js" becomes "app.js".
    const std::string name = asset.path == "/" ? "index.html" : std::string(asset.path.substr(1));
    writeFile(std::filesystem::path(folder) / name, pageText(asset, ""));
  }
  writeFile(std::filesystem::path(folder) / "controls.json", controlsJson);
}

}  // namespace stratova::cli
