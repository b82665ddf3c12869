// A JSON file read with nlohmann-json, with the line and column where each value starts, so that an error
// about any value can say where it is.
#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <string>

namespace stratova::cli {

class JsonDocument {
 public:
  // Reads and parses `path`. Throws UsageError "path:line:column: message" on a syntax error and
  // "path: message" when the file cannot be read.
  static JsonDocument read(const std::string& path);
  static JsonDocument parse(const std::string& text, const std::string& shownAs);

  const nlohmann::json& root() const { return root_; }
  const std::string& path() const { return path_; }
  // "path:line:column" of the value at `pointer` (or "path" when it is not known).
  std::string where(const nlohmann::json::json_pointer& pointer) const;
  // "path:line:column" of the key under which the value at `pointer` stands in its object.
  std::string whereKey(const nlohmann::json::json_pointer& pointer) const;
  // Throws UsageError "path:line:column: message" for the value at `pointer`.
  [[noreturn]] void fail(const nlohmann::json::json_pointer& pointer, const std::string& message) const;

 private:
  std::string path_;
  std::string text_;
  nlohmann::json root_;
  std::map<std::string, size_t> starts_;     // by JSON pointer: the offset of the value's first character
  std::map<std::string, size_t> keyStarts_;  // by JSON pointer: the offset of the value's key
  std::string located(const std::map<std::string, size_t>& starts, const std::string& pointer) const;
};

}  // namespace stratova::cli
