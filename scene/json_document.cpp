/*
 * Parses a scene file's JSON through nlohmann's SAX interface into a json tree plus a table of
 * source offsets, so later checks can report file:line:column for any value or key.
 * CountingIterator feeds the parser and publishes how far it has read. Builder turns each event
 * into a tree node and a Spot, holding an open container's children in pending lists until close
 * copies them into elements_, or into members_ sorted by key. find maps a Node, through its parent
 * chain, to that table, and where, whereKey and fail turn offsets into positions with lineStarts_.
 */
#include "scene/json_document.h"

#include <algorithm>
#include <iterator>

#include "imageio/tool_errors.h"

namespace stratova::cli {

using nlohmann::json;

namespace {

// An input iterator over the text that publishes how far the parser has read, so that the builder knows
// where each token ends.
class CountingIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  // `read` points at the Builder's read_, which each advance updates.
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
  // Equality compares position only, so the parser stops when at_ reaches the end iterator's
  // position.
  bool operator==(const CountingIterator& other) const { return at_ == other.at_; }
  bool operator!=(const CountingIterator& other) const { return at_ != other.at_; }

 private:
  const char* at_;
  const char** read_;
};

}  // namespace

// Builds the tree from the parser's events, as nlohmann's own builder does, and records where each value
// and key starts. A token starts at the first character after the previous event's text that is no blank
// and no separator. The children of the open arrays and objects wait at the end of pending lists until
// their container closes, so each is copied once.
class JsonDocument::Builder {
 public:
  Builder(JsonDocument& doc, const std::string& text)
      : doc_(doc), begin_(text.data()), end_(text.data() + text.size()), read_(begin_), lastEnd_(begin_) {}

  // The result is ignored because every refusal throws from fail, and every other handler returns
  // true.
  void run() {
    (void)json::sax_parse(CountingIterator(begin_, &read_), CountingIterator(end_, &read_), this);
  }

  bool null() { return value(nullptr); }
  bool boolean(bool b) { return value(b); }
  bool number_integer(json::number_integer_t n) { return value(n); }
  bool number_unsigned(json::number_unsigned_t n) { return value(n); }
  bool number_float(json::number_float_t x, const json::string_t&) { return value(x); }
  bool string(json::string_t& s) {
    refuseNul(s, "a string");
    return value(std::move(s));
  }
  bool binary(json::binary_t& b) { return value(json::binary(std::move(b))); }  // not in JSON text
  bool start_object(size_t) { return open(json::object()); }
  bool start_array(size_t) { return open(json::array()); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(json::string_t& k) {
    refuseNul(k, "a key");
    const uint32_t at = tokenStart();
    // The key's start is taken before the key is stored, since tokenStart reads lastEnd_. A failed
    // emplace means this object already has the key.
    const auto placed = open_.back().value->get_ref<json::object_t&>().emplace(std::move(k), nullptr);
    const auto member = placed.first;
    if (!placed.second) {
      const std::string* const key = &member->first;
      // Keys are matched by address: std::map nodes do not move, so the pointer kept in a pending
      // Member identifies the earlier key. The search covers only this object's pending members.
      const auto first = std::find_if(pendingMembers_.begin() + open_.back().pending, pendingMembers_.end(),
                                      [key](const Member& m) { return m.key == key; });
      const auto [line, column] = doc_.lineAndColumn(first->keyStart);
      fail(at, "duplicate key \"" + member->first + "\" (first at line " + std::to_string(line) +
                   ", column " + std::to_string(column) + ")");
    }
    key_ = &member->first;
    slot_ = &member->second;
    keyStart_ = at;
    // The next tokenStart then begins after the key, skips the colon, and finds the value.
    lastEnd_ = read_;
    return true;
  }

  bool parse_error(size_t, const std::string&, const json::parse_error& e) {
    std::string message = e.what();
    // Only the text after the first ": " that follows "parse error" is kept, so the file's own
    // position replaces the parser's.
    const size_t colon = message.find(": ", message.find("parse error"));
    if (colon != std::string::npos) message = message.substr(colon + 2);
    // e.byte counts bytes read, so subtracting 1 gives the offset of the offending character, and
    // 0 stays 0.
    fail(e.byte > 0 ? e.byte - 1 : 0, message);
  }
  // The parser's other refusal: a number beyond the range of a double (such as 1e400).
  bool parse_error(size_t, const std::string&, const json::exception&) {
    // This exception carries no byte offset, so the error is placed at the next token's start.
    fail(tokenStart(), "a number too large to be represented");
  }

 private:
  struct Open {
    json* value;
    uint32_t spot;
    size_t pending;  // where its children start in the pending list
  };

  uint32_t tokenStart() const {
    // After `"a"` in `"a" : 5`, lastEnd_ is at the space. Skipping the space, the colon and the
    // next space lands on the 5.
    const char* p = lastEnd_;
    while (p < end_ && (std::strchr(" \t\r\n,:", *p) != nullptr)) ++p;
    return static_cast<uint32_t>(p - begin_);
  }

  [[noreturn]] void fail(size_t offset, const std::string& message) const {
    throw UsageError(doc_.position(offset) + ": " + message);
  }

  void refuseNul(const std::string& s, const char* what) const {
    if (s.find('\0') != std::string::npos)
      fail(tokenStart(), std::string(what) + " must not contain a NUL character");
  }

  // Puts a value into the tree under the open container (or as the root) and records its start.
  json* place(json&& v) {
    // The index is taken before the push, so it names the new Spot. first and count stay 0 until
    // close fills them in for containers.
    const auto spot = static_cast<uint32_t>(doc_.spots_.size());
    doc_.spots_.push_back({tokenStart(), 0, 0});
    // With no open container, the value becomes the root, and its Spot is spots_[0].
    if (open_.empty()) {
      doc_.root_ = std::move(v);
      return &doc_.root_;
    }
    json& parent = *open_.back().value;
    if (parent.is_array()) {
      pendingElements_.push_back(spot);
      json::array_t& array = parent.get_ref<json::array_t&>();
      // Pointers kept in open_ stay valid because only the innermost open container grows. Its
      // elements that move on reallocation are already closed.
      array.push_back(std::move(v));
      return &array.back();
    }
    // key_ and slot_ come from the key event just before this value.
    pendingMembers_.push_back({key_, spot, keyStart_});
    *slot_ = std::move(v);
    return slot_;
  }

  bool value(json&& v) {
    place(std::move(v));
    lastEnd_ = read_;
    return true;
  }

  bool open(json&& container) {
    // With kMaxJsonDepth containers already open, opening one more is refused.
    if (open_.size() == static_cast<size_t>(kMaxJsonDepth))
      fail(tokenStart(),
           "arrays and objects nested deeper than " + std::to_string(kMaxJsonDepth) + " levels");
    const bool array = container.is_array();
    const auto spot = static_cast<uint32_t>(doc_.spots_.size());
    json* placed = place(std::move(container));
    // The pending position is recorded before any child arrives, so the container's children are
    // exactly the tail of the pending list.
    open_.push_back({placed, spot, array ? pendingElements_.size() : pendingMembers_.size()});
    lastEnd_ = read_;
    return true;
  }

  bool close() {
    // The entry is copied before pop_back removes it.
    const Open closing = open_.back();
    open_.pop_back();
    Spot& spot = doc_.spots_[closing.spot];
    // Nested containers moved their own children out when they closed, so the pending tail holds
    // only direct children, still in document order.
    if (closing.value->is_array()) {
      spot.first = static_cast<uint32_t>(doc_.elements_.size());
      spot.count = static_cast<uint32_t>(pendingElements_.size() - closing.pending);
      doc_.elements_.insert(doc_.elements_.end(), pendingElements_.begin() + closing.pending,
                            pendingElements_.end());
      pendingElements_.resize(closing.pending);
    } else {
      const auto from = pendingMembers_.begin() + static_cast<std::ptrdiff_t>(closing.pending);
      // Members are sorted by key text so that find can binary-search them. Keys are unique thanks
      // to the duplicate check in key().
      std::sort(from, pendingMembers_.end(),
                [](const Member& a, const Member& b) { return *a.key < *b.key; });
      spot.first = static_cast<uint32_t>(doc_.members_.size());
      spot.count = static_cast<uint32_t>(pendingMembers_.size() - closing.pending);
      doc_.members_.insert(doc_.members_.end(), from, pendingMembers_.end());
      pendingMembers_.resize(closing.pending);
    }
    lastEnd_ = read_;
    return true;
  }

  JsonDocument& doc_;
  const char* begin_;
  const char* end_;
  const char* read_;     // how far the parser has read
  const char* lastEnd_;  // where the previous event's text ended
  std::vector<Open> open_;
  std::vector<uint32_t> pendingElements_;
  std::vector<Member> pendingMembers_;
  const std::string* key_ = nullptr;  // the key of the member whose value comes next
  json* slot_ = nullptr;              // and where its value goes
  uint32_t keyStart_ = 0;
};

JsonDocument JsonDocument::parse(const std::string& text, const std::string& shownAs) {
  // The limit is shown in MiB through the shift by 20.
  if (text.size() > kMaxJsonBytes)
    throw UsageError(shownAs + ": larger than " + std::to_string(kMaxJsonBytes >> 20) +
                     " MiB, the limit for a scene file");
  JsonDocument doc;
  doc.path_ = shownAs;
  // Each entry is the offset where a line starts: "a\nb" gives {0, 2}.
  doc.lineStarts_.push_back(0);
  for (size_t i = 0; i < text.size(); ++i)
    if (text[i] == '\n') doc.lineStarts_.push_back(static_cast<uint32_t>(i + 1));
  Builder(doc, text).run();
  return doc;
}

const JsonDocument::Spot* JsonDocument::find(const Node& node, const Member** member) const {
  *member = nullptr;
  // The root is the first value placed, so its Spot is the first one.
  if (node.parent == nullptr) return spots_.empty() ? nullptr : &spots_.front();
  const Member* ignored = nullptr;
  const Spot* parent = find(*node.parent, &ignored);
  if (parent == nullptr) return nullptr;
  if (node.parent->value.is_array())
    return node.index < parent->count ? &spots_[elements_[parent->first + node.index]] : nullptr;
  const auto first = members_.begin() + parent->first, last = first + parent->count;
  // The members were sorted by key at close, so lower_bound applies.
  const auto found = std::lower_bound(first, last, node.key,
                                      [](const Member& m, std::string_view key) { return *m.key < key; });
  if (found == last || *found->key != node.key) return nullptr;
  *member = &*found;
  return &spots_[found->spot];
}

std::array<size_t, 2> JsonDocument::lineAndColumn(size_t offset) const {
  const auto line = std::upper_bound(lineStarts_.begin(), lineStarts_.end(), offset);
  return {static_cast<size_t>(line - lineStarts_.begin()), offset - line[-1] + 1};
}

std::string JsonDocument::position(size_t offset) const {
  const auto [line, column] = lineAndColumn(offset);
  return path_ + ":" + std::to_string(line) + ":" + std::to_string(column);
}

std::string JsonDocument::where(const Node& node) const {
  const Member* member = nullptr;
  const Spot* spot = find(node, &member);
  // A node with no recorded start is reported by the file's path alone.
  return spot != nullptr ? position(spot->start) : path_;
}

std::string JsonDocument::whereKey(const Node& node) const {
  const Member* member = nullptr;
  find(node, &member);
  // Only object members have a key position. Array elements and the root fall back to the path.
  return member != nullptr ? position(member->keyStart) : path_;
}

void JsonDocument::fail(const Node& node, const std::string& message) const {
  throw UsageError(where(node) + ": " + message);
}

}  // namespace stratova::cli
