// A JSON file read with nlohmann-json, with the line and column where each value and each key starts, so
// that an error about any value can say where it is. Reading costs time and memory in proportion to the
// text: positions are recorded once while parsing, and a line and column are found from a table of line
// starts only when asked for. Text that nests arrays and objects deeper than kMaxJsonDepth, repeats a key
// within an object or has a NUL character in a string is refused with the position of the fault.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace stratova::cli {

// The largest text read: a scene of 100 000 keyframes is about 3 MB, and the parsed tree of a hostile text
// (an array of empty objects) takes some 35 bytes for each byte of it. And the deepest nesting of arrays and
// objects: a scene needs five levels.
inline constexpr size_t kMaxJsonBytes = size_t{16} << 20;
inline constexpr int kMaxJsonDepth = 64;

class JsonDocument {
 public:
  // Parses `text`, shown in messages as `shownAs`. Throws UsageError "shownAs:line:column: message" on a
  // fault in the text.
  static JsonDocument parse(const std::string& text, const std::string& shownAs);

  // The positions refer into the tree's objects, which stay where they are when the document moves.
  JsonDocument(JsonDocument&&) = default;
  JsonDocument(const JsonDocument&) = delete;
  JsonDocument& operator=(const JsonDocument&) = delete;

  // A value of the tree and the way to it from the root. Each step lives on the caller's stack and points
  // to its parent, so that the way is followed only when a position is asked for.
  struct Node {
    const nlohmann::json& value;
    const Node* parent = nullptr;  // none for the root
    std::string_view key;          // its key, when it stands in an object
    size_t index = 0;              // its place, when it stands in an array

    // The member `k` of an object that has it; the element `i` of an array that has it.
    Node member(std::string_view k) const { return {value.at(k), this, k, 0}; }
    Node element(size_t i) const { return {value.at(i), this, {}, i}; }
  };

  Node root() const { return {root_, nullptr, {}, 0}; }
  const std::string& path() const { return path_; }
  // "path:line:column" of the value (or "path" when it is not known).
  std::string where(const Node& node) const;
  // "path:line:column" of the key under which the value stands in its object.
  std::string whereKey(const Node& node) const;
  // Throws UsageError "path:line:column: message" for the value.
  [[noreturn]] void fail(const Node& node, const std::string& message) const;

 private:
  class Builder;
  JsonDocument() = default;

  // A value: where it starts in the text, and for an array or object where its children's entries lie in
  // elements_ or members_.
  struct Spot {
    uint32_t start = 0;
    uint32_t first = 0;
    uint32_t count = 0;
  };
  // An object's member: its key (in the tree), its value's spot and where the key starts.
  struct Member {
    const std::string* key = nullptr;
    uint32_t spot = 0;
    uint32_t keyStart = 0;
  };

  std::string path_;
  nlohmann::json root_;
  std::vector<Spot> spots_;           // every value, in the order they start: the root first
  std::vector<uint32_t> elements_;    // each array's elements' spots, in order
  std::vector<Member> members_;       // each object's members, sorted by key
  std::vector<uint32_t> lineStarts_;  // the offset where each line starts

  // The spot of a node's value and, when it stands in an object, its member entry; null when not found.
  const Spot* find(const Node& node, const Member** member) const;
  std::array<size_t, 2> lineAndColumn(size_t offset) const;
  std::string position(size_t offset) const;  // "path:line:column"
};

}  // namespace stratova::cli
