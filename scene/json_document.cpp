#include "scene/json_document.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

#include "imageio/tool_errors.h"

namespace stratova::cli {

namespace {

using nlohmann::json;

// An input iterator over the text that publishes how far the parser has read, so that the parser's
// callback knows where each value ends.
class CountingIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  CountingIterator(const char* at, const char** read) : at_(at), read_(read) {}
  reference operator*() const { return *at_; }
  CountingIterator& operator++() {
    *read_ = ++at_;
    return *this;
  }
  CountingIterator operator++(int) {
    CountingIterator before = *this;
    ++*this;
    return before;
  }
  bool operator==(const CountingIterator& other) const { return at_ == other.at_; }
  bool operator!=(const CountingIterator& other) const { return at_ != other.at_; }

 private:
  const char* at_;
  const char** read_;
};

struct Level {
  bool array = false;
  size_t index = 0;
  std::string key;
};

std::string pointerOf(const std::vector<Level>& levels) {
  json::json_pointer pointer;
  for (const Level& level : levels) pointer = level.array ? pointer / level.index : pointer / level.key;
  return pointer.to_string();
}

// "file:line:column" of a byte offset into the text.
std::string positionIn(const std::string& shownAs, const std::string& text, size_t offset) {
  size_t line = 1, lineStart = 0;
  for (size_t i = 0; i < offset && i < text.size(); ++i)
    if (text[i] == '\n') {
      ++line;
      lineStart = i + 1;
    }
  return shownAs + ":" + std::to_string(line) + ":" + std::to_string(offset - lineStart + 1);
}

}  // namespace

JsonDocument JsonDocument::read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw UsageError(path + ": cannot open: " + std::strerror(errno));
  std::ostringstream text;
  text << in.rdbuf();
  return parse(text.str(), path);
}

JsonDocument JsonDocument::parse(const std::string& text, const std::string& shownAs) {
  JsonDocument doc;
  doc.path_ = shownAs;
  doc.text_ = text;
  const char* begin = doc.text_.data();
  const char* end = begin + doc.text_.size();
  const char* read = begin;     // how far the parser has read
  const char* lastEnd = begin;  // where the previous token ended
  std::vector<Level> levels;    // the containers around the next value
  // A value starts at the first character after the previous token that is no blank and no separator.
  auto tokenStart = [&] {
    const char* p = lastEnd;
    while (p < end && (std::strchr(" \t\r\n,:", *p) != nullptr)) ++p;
    return static_cast<size_t>(p - begin);
  };
  auto valueFinished = [&] {
    if (!levels.empty() && levels.back().array) ++levels.back().index;
  };
  auto callback = [&](int, json::parse_event_t event, json&) {
    switch (event) {
      case json::parse_event_t::object_start:
      case json::parse_event_t::array_start:
        doc.starts_.emplace(pointerOf(levels), tokenStart());
        levels.push_back({event == json::parse_event_t::array_start, 0, {}});
        break;
      case json::parse_event_t::key:
        break;
      case json::parse_event_t::object_end:
      case json::parse_event_t::array_end:
        levels.pop_back();
        valueFinished();
        break;
      case json::parse_event_t::value:
        doc.starts_.emplace(pointerOf(levels), tokenStart());
        valueFinished();
        break;
    }
    lastEnd = read;
    return true;
  };
  // The key of the next value is known only once its event comes: a key event records it.
  auto keyedCallback = [&](int depth, json::parse_event_t event, json& parsed) {
    if (event == json::parse_event_t::key) {
      levels.back().key = parsed.get<std::string>();
      doc.keyStarts_.emplace(pointerOf(levels), tokenStart());
      lastEnd = read;
      return true;
    }
    return callback(depth, event, parsed);
  };
  try {
    doc.root_ = json::parse(CountingIterator(begin, &read), CountingIterator(end, &read), keyedCallback);
  } catch (const json::parse_error& e) {
    std::string message = e.what();
    const size_t colon = message.find(": ", message.find("parse error"));
    if (colon != std::string::npos) message = message.substr(colon + 2);
    throw UsageError(positionIn(shownAs, doc.text_, e.byte > 0 ? e.byte - 1 : 0) + ": " + message);
  } catch (const json::exception&) {
    // The parser's other refusal: a number beyond the range of a double (such as 1e400), the token after
    // the last one read.
    throw UsageError(positionIn(shownAs, doc.text_, tokenStart()) + ": a number too large to be represented");
  }
  return doc;
}

std::string JsonDocument::where(const json::json_pointer& pointer) const {
  return located(starts_, pointer.to_string());
}

std::string JsonDocument::whereKey(const json::json_pointer& pointer) const {
  return located(keyStarts_, pointer.to_string());
}

std::string JsonDocument::located(const std::map<std::string, size_t>& starts,
                                  const std::string& pointer) const {
  const auto found = starts.find(pointer);
  return found == starts.end() ? path_ : positionIn(path_, text_, found->second);
}

void JsonDocument::fail(const json::json_pointer& pointer, const std::string& message) const {
  throw UsageError(where(pointer) + ": " + message);
}

}  // namespace stratova::cli
