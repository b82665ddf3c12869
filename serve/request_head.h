// The head of an HTTP/1.1 request (its request line and header fields, up to the blank line), read before
// the request is handed to the web server: where it ends, whether it stays within the limits on its size
// and its number of fields, and the few things the preview decides on arrival (the target and the fields
// that say who is asking). The web server itself parses the request again, in full.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace stratova::cli {

struct HeadLimits {
  size_t bytes = 32 << 10;  // the request line and every field, with their line ends
  size_t fields = 64;
};

enum class HeadState { Incomplete, Complete, TooLarge, TooManyFields };

struct HeadScan {
  HeadState state = HeadState::Incomplete;
  size_t length = 0;  // the head's bytes, blank line included, when Complete
};

// Where the head at the start of `bytes` ends, if it does, within `limits`: at the first empty line (CRLF)
// after the request line, as the web server reads it. Every line ends with LF; a field line that ends with
// LF alone is no end, and counts as a field.
HeadScan scanRequestHead(std::string_view bytes, const HeadLimits& limits);

// A complete head, read for what is decided on arrival.
class RequestHead {
 public:
  explicit RequestHead(std::string_view head);
  const std::string& method() const { return method_; }
  const std::string& path() const { return path_; }  // the target before its query, as sent
  // A query parameter's value, percent-decoded; the first of its name.
  std::optional<std::string> queryValue(std::string_view name) const;
  // A field's value without surrounding blanks; the first of its name (names ignore case).
  std::optional<std::string> field(std::string_view name) const;

 private:
  std::string head_;
  std::string method_, path_, query_;
};

}  // namespace stratova::cli
