// The page's files (HTML, JavaScript, CSS), built into the program from serve/page/ so that the preview
// works with no network and reads no file for its page.
#pragma once

#include <span>
#include <string_view>

namespace stratova::cli {

struct PageAsset {
  std::string_view path;  // as requested, e.g. "/app.js"
  std::string_view contentType;
  std::string_view text;
};

std::span<const PageAsset> pageAssets();

}  // namespace stratova::cli
