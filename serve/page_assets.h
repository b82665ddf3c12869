// The page's files (HTML, JavaScript, CSS, its icon) and its renderer's WebAssembly, built into the
// program from serve/page/ and the WebAssembly build, so that the preview works with no network and reads
// no file for its page; and the same files written out as a folder that any static web server can serve.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace stratova::cli {

struct PageAsset {
  std::string_view path;  // as requested, e.g. "/app.js"
  std::string_view contentType;
  std::string_view text;  // the file's bytes
};

std::span<const PageAsset> pageAssets();

// The asset as served: the page's HTML asks for its other files with the session's token ("" for the files
// of an exported page).
std::string pageText(const PageAsset& asset, const std::string& token);

// Writes every asset into `folder` (made when missing; index.html under that name) with the controls'
// description as controls.json, each file under a temporary name first. Throws UsageError for a folder
// that cannot be made, RenderError when a file cannot be written.
void exportPage(const std::string& folder, const std::string& controlsJson);

}  // namespace stratova::cli
