// Paths kept as UTF-8 strings, as std::filesystem paths: on Windows a path built from a narrow string is
// read in the ANSI code page, so the text goes through char8_t both ways. Elsewhere this changes nothing.
#pragma once

#include <filesystem>
#include <string>

namespace stratova::cli {

inline std::filesystem::path pathFromUtf8(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

inline std::string utf8Of(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace stratova::cli
