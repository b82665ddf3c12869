/*
 * Evaluates an expression string to a number in a single recursive-descent pass over the text,
 * with no separate tokenizer. evaluateExpression builds a Parser over the text, composition and
 * time, and turns any runtime_error the parser throws into an empty result, with the message
 * placed in `error`. Each grammar level calls the next tighter one (sum, then product, then
 * unary), so operator precedence and left-to-right association come from how the calls nest. pos_
 * is the only state, and it only moves forward.
 */
#include "hostsim/expressions.h"

#include <cctype>
#include <cstdlib>
#include <stdexcept>

#include "hostsim/project.h"

namespace stratova::hostsim {

namespace {

class Parser {
 public:
  Parser(const std::string& text, const Composition& comp, double time)
      : text_(text), comp_(comp), time_(time) {}

  double parse() {
    const double v = sum();
    skipSpace();
    // Anything left over after the outermost sum is refused, so "1 2" fails instead of yielding 1.
    if (pos_ != text_.size()) fail("unexpected '" + text_.substr(pos_) + "'");
    return v;
  }

 private:
  [[noreturn]] void fail(const std::string& why) { throw std::runtime_error(why); }
  void skipSpace() {
    while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_]))) ++pos_;
  }
  bool accept(const std::string& token) {
    skipSpace();
    // compare() compares only the characters that remain, so a token longer than the rest of the
    // text simply fails to match.
    if (text_.compare(pos_, token.size(), token) != 0) return false;
    pos_ += token.size();
    return true;
  }
  void expect(const std::string& token) {
    if (!accept(token)) fail("expected '" + token + "'");
  }

  double sum() {
    double v = product();
    for (;;) {
      if (accept("+"))
        v += product();
      else if (accept("-"))
        v -= product();
      else
        return v;
    }
  }
  double product() {
    double v = unary();
    for (;;) {
      if (accept("*"))
        v *= unary();
      else if (accept("/"))
        v /= unary();
      else
        return v;
    }
  }
  double unary() {
    // Unary minus recurses, so "--2" gives 2. In "1-2", product() returns before the '-', so sum()
    // reads it as subtraction.
    if (accept("-")) return -unary();
    if (accept("(")) {
      const double v = sum();
      expect(")");
      return v;
    }
    // The whole "thisComp." prefix is tried before number(), so a leading letter never reaches
    // strtod.
    if (accept("thisComp.")) return compTerm();
    return number();
  }
  double number() {
    skipSpace();
    const char* start = text_.c_str() + pos_;
    char* end = nullptr;
    // strtod reads forms such as "1e3" as well as plain decimals. When it reads nothing, end
    // equals start.
    const double v = std::strtod(start, &end);
    if (end == start) fail("expected a number at '" + text_.substr(pos_) + "'");
    pos_ += static_cast<size_t>(end - start);
    return v;
  }
  int index() {
    expect("[");
    const double i = number();
    expect("]");
    // The index goes through number(), so "[1.0]" reads as 1, while "[1.5]" or "[3]" fail before
    // any array is indexed.
    if (i != 0 && i != 1 && i != 2) fail("index out of range");
    return static_cast<int>(i);
  }
  double compTerm() {
    if (accept("width")) return comp_.item.width;
    if (accept("height")) return comp_.item.height;
    expect("layer(\"");
    // The layer name runs to the next double quote, so a name cannot itself contain one.
    const size_t close = text_.find('"', pos_);
    if (close == std::string::npos) fail("unterminated layer name");
    const std::string name = text_.substr(pos_, close - pos_);
    pos_ = close + 1;
    expect(")");
    const Layer* layer = comp_.layerByName(name);
    if (layer == nullptr) fail("no layer named \"" + name + "\"");
    expect(".transform.");
    // The transform is taken at time_, the composition time the caller passed in.
    const LayerTransform t = layer->transform.at(time_);
    if (accept("position")) return t.position[index()];
    if (accept("scale")) return t.scale[index()];
    if (accept("xRotation")) return t.rotation[0];
    if (accept("yRotation")) return t.rotation[1];
    if (accept("zRotation")) return t.rotation[2];
    fail("unknown transform property");
  }

  // Held by reference: the Parser must not outlive the text. evaluateExpression uses it only as a
  // temporary within the call.
  const std::string& text_;
  const Composition& comp_;
  double time_;
  size_t pos_ = 0;
};

}  // namespace

std::optional<double> evaluateExpression(const std::string& text, const Composition& comp, double time,
                                         std::string& error) {
  try {
    return Parser(text, comp, time).parse();
  } catch (const std::runtime_error& e) {
    error = e.what();
    return std::nullopt;
  }
}

}  // namespace stratova::hostsim
