/*
 * Finds where an HTTP request head ends and reads the method, path, query parameters and header
 * fields from it. scanRequestHead only counts lines and bytes, so it can be rerun on the buffer as
 * bytes arrive; RequestHead then parses the complete head, keeping its own copy so the views it
 * slices stay valid. Query values are percent-decoded and field names match regardless of case.
 */
#include "serve/request_head.h"

#include <algorithm>
#include <cctype>

namespace stratova::cli {

namespace {

bool sameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // The cast keeps bytes above 127 from reaching tolower as negative values.
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::string_view trimmed(std::string_view text) {
  // Trimming CR strips the CR of a CRLF line that was split on LF alone.
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// A query's value as the web server decodes it: %XX escapes, and '+' for a space.
std::string decoded(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] == '%' && i + 2 < text.size() && hexDigit(text[i + 1]) >= 0 &&
               hexDigit(text[i + 2]) >= 0) {
      out += static_cast<char>(hexDigit(text[i + 1]) * 16 + hexDigit(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

HeadScan scanRequestHead(std::string_view bytes, const HeadLimits& limits) {
  size_t fields = 0;
  for (size_t start = 0, line = 0;; ++line) {
    const size_t end = bytes.find('\n', start);
    if (end == std::string_view::npos)
      return {bytes.size() >= limits.bytes ? HeadState::TooLarge : HeadState::Incomplete, 0};
    // end + 1 counts through this line's LF: with a limit of 10, a line whose LF is at index 9
    // fills exactly 10 bytes and passes.
    if (end + 1 > limits.bytes) return {HeadState::TooLarge, 0};
    // The end is a line of exactly CR LF after the request line; a bare LF line is counted as a
    // field below.
    if (line > 0 && end == start + 1 && bytes[start] == '\r') return {HeadState::Complete, end + 1};
    // Every line between the request line and the blank one counts; with the default 64, the 65th
    // field line fails.
    if (line > 0 && ++fields > limits.fields) return {HeadState::TooManyFields, 0};
    start = end + 1;
  }
}

RequestHead::RequestHead(std::string_view head) : head_(head) {
  const std::string_view requestLine = trimmed(std::string_view(head_).substr(0, head_.find('\n')));
  const size_t methodEnd = requestLine.find(' ');
  // A request line without a space leaves method, path and query empty.
  if (methodEnd == std::string_view::npos) return;
  method_ = requestLine.substr(0, methodEnd);
  std::string_view target = requestLine.substr(methodEnd + 1);
  // Drops the HTTP version that follows the target.
  target = target.substr(0, target.find(' '));
  const size_t question = target.find('?');
  path_ = target.substr(0, question);
  if (question != std::string_view::npos) query_ = target.substr(question + 1);
}

std::optional<std::string> RequestHead::queryValue(std::string_view name) const {
  std::string_view query = query_;
  while (!query.empty()) {
    const std::string_view pair = query.substr(0, query.find('&'));
    // The min stops the last pair, which has no '&' after it, from removing past the end.
    query.remove_prefix(std::min(query.size(), pair.size() + 1));
    const size_t equals = pair.find('=');
    if (decoded(pair.substr(0, equals)) == name)
      return equals == std::string_view::npos ? std::string() : decoded(pair.substr(equals + 1));
  }
  return std::nullopt;
}

std::optional<std::string> RequestHead::field(std::string_view name) const {
  std::string_view rest = head_;
  rest.remove_prefix(std::min(rest.size(), rest.find('\n') + 1));  // past the request line
  while (!rest.empty()) {
    const std::string_view line = rest.substr(0, rest.find('\n'));
    rest.remove_prefix(std::min(rest.size(), line.size() + 1));
    const size_t colon = line.find(':');
    // Lines without a colon, such as the closing blank line, are skipped.
    if (colon != std::string_view::npos && sameIgnoringCase(line.substr(0, colon), name))
      return std::string(trimmed(line.substr(colon + 1)));
  }
  return std::nullopt;
}

}  // namespace stratova::cli
