/*
 * Reads a scene file's JSON into a Scene, checking each value's type and range and failing with
 * the file, line and column of the value at fault. parseScene parses the text with JsonDocument,
 * then SceneReader walks it from the root: each read method takes a Node whose parent chain
 * locates it for errors, and fills one Scene in place. The reader holds the document by reference,
 * so it lives only inside parseScene. Scene::frameCount and checkFramesInScene then test requested
 * frames against the composition's range and the host's time range.
 */
#include "scene/scene_file.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <numeric>
#include <optional>
#include <string_view>
#include <type_traits>

#include "hostmath/clock.h"
#include "imageio/image_files.h"
#include "imageio/tool_errors.h"
#include "scene/json_document.h"
#include "scene/nearest_name.h"

namespace stratova::cli {

namespace {

using nlohmann::json;
using Node = JsonDocument::Node;

// The highest frame number a scene names (a key, the start frame, a duration in frames), as --frames does.
constexpr long kMaxFrame = 9'999'999;

// "N/D" written as plain digits (no sign, no blanks), each part a whole number that fits an int.
std::optional<std::array<int, 2>> plainRatio(std::string_view s) {
  // Only the first slash splits; a second one leaves text after the denominator, so from_chars
  // stops short and the ratio is refused. The leading-digit test keeps out signs and blanks, and
  // overflow of an int gives an error code, so "2/1" gives {2, 1} while "-2/1" or "99999999999/1"
  // give nothing. "0/5" passes here; callers check the bounds.
  const size_t slash = s.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::string_view parts[2] = {s.substr(0, slash), s.substr(slash + 1)};
  std::array<int, 2> r{};
  for (int i = 0; i < 2; ++i) {
    const char* const end = parts[i].data() + parts[i].size();
    if (parts[i].empty() || !std::isdigit(static_cast<unsigned char>(parts[i][0]))) return std::nullopt;
    const auto [stop, ec] = std::from_chars(parts[i].data(), end, r[i]);
    if (ec != std::errc() || stop != end) return std::nullopt;
  }
  return r;
}

// base_ is the folder that relative paths in the file are resolved against.
class SceneReader {
 public:
  SceneReader(const JsonDocument& doc, std::filesystem::path base) : doc_(doc), base_(std::move(base)) {}

  Scene read() {
    Scene scene;
    scene.file = doc_.path();
    const Node root = doc_.root();
    // Every key is optional, and the Scene defaults stand for any that is absent.
    const json& top =
        objectAt(root, {"composition", "source", "input", "camera", "controls", "bpc", "alpha"});
    // The composition comes first, although no later read here depends on it.
    if (top.contains("composition")) readComposition(root.member("composition"), scene);
    if (top.contains("source")) readSource(root.member("source"), scene);
    if (top.contains("input")) scene.input = pathAt(root.member("input"));
    if (top.contains("camera")) scene.camera = readCamera(root.member("camera"));
    if (top.contains("controls")) readControls(root.member("controls"), scene);
    if (top.contains("bpc")) {
      // The range 8 to 32 is checked first, then the three allowed values, so 12 passes the range
      // but fails here.
      const long bits = integerAt(root.member("bpc"), 8, 32);
      if (bits != 8 && bits != 16 && bits != 32) doc_.fail(root.member("bpc"), "\"bpc\" must be 8, 16 or 32");
      scene.bitsPerChannel = static_cast<int>(bits);
    }
    if (top.contains("alpha")) {
      const std::string alpha = choiceAt(root.member("alpha"), {"straight", "premultiplied"});
      scene.premultiplied = alpha == "premultiplied";
    }
    return scene;
  }

 private:
  [[noreturn]] void fail(const Node& p, const std::string& message) const { doc_.fail(p, message); }

  // A value's key in quotes, or its index for an array's element.
  static std::string name(const Node& p) {
    // The root has no parent and so shows as its empty key, "\"\"". An array's element shows its
    // index, such as "\"2\"".
    const bool element = p.parent != nullptr && p.parent->value.is_array();
    std::string quoted = "\"";
    quoted += element ? std::to_string(p.index) : std::string(p.key);
    return quoted += '"';
  }

  // An object whose keys must all be among `allowed`.
  const json& objectAt(const Node& p, const std::vector<std::string>& allowed) const {
    const json& v = p.value;
    if (!v.is_object())
      fail(p, (p.parent == nullptr ? std::string("the scene") : name(p)) + " must be an object");
    // nlohmann::json keeps object keys sorted by default, so the first unknown key in key order is
    // reported, not the first in the text.
    for (const auto& [key, value] : v.items()) {
      if (std::find(allowed.begin(), allowed.end(), key) != allowed.end()) continue;
      const std::string near = nearestName(key, allowed);
      // The position is that of the key itself, not of its value.
      throw UsageError(doc_.whereKey(p.member(key)) + ": unknown key \"" + shownName(key) + "\"" +
                       (near.empty() ? "" : " (did you mean \"" + near + "\"?)"));
    }
    return v;
  }

  double numberAt(const Node& p) const {
    const json& v = p.value;
    if (!v.is_number()) fail(p, name(p) + " must be a number");
    const double d = v.get<double>();
    if (!std::isfinite(d)) fail(p, name(p) + " must be a finite number");
    return d;
  }

  long integerAt(const Node& p, long min, long max) const {
    const json& v = p.value;
    // A number written with a fraction or exponent, such as 3.0, is not an integer to
    // nlohmann::json and is refused even when whole.
    if (!v.is_number_integer()) fail(p, name(p) + " must be a whole number");
    const long long n = v.get<long long>();
    if (n < min || n > max)
      fail(p, name(p) + " must be between " + std::to_string(min) + " and " + std::to_string(max));
    return static_cast<long>(n);
  }

  std::string stringAt(const Node& p) const {
    const json& v = p.value;
    if (!v.is_string()) fail(p, name(p) + " must be a string");
    return v.get<std::string>();
  }

  std::string choiceAt(const Node& p, const std::vector<std::string>& choices) const {
    const std::string s = stringAt(p);
    if (std::find(choices.begin(), choices.end(), s) != choices.end()) return s;
    std::string list;
    // Builds, for example, "\"straight\", \"premultiplied\"" for the message.
    for (const std::string& c : choices) list += (list.empty() ? "\"" : ", \"") + c + "\"";
    // fail never returns, so the function needs no return after it.
    fail(p, name(p) + " must be one of " + list + ", not \"" + s + "\"");
  }

  // A file path, relative to the scene file's folder.
  std::string pathAt(const Node& p) const {
    const std::string s = stringAt(p);
    if (s.empty()) fail(p, name(p) + " must not be empty");
    const std::filesystem::path path(s);
    // lexically_normal folds "." and ".." without touching the disk: base "scenes" and
    // "../src/a.png" give "src/a.png".
    return (path.is_absolute() ? path : base_ / path).lexically_normal().string();
  }

  // A pixel aspect: "N/D" or a number (to a thousandth), from 1/1000 to 100 either way.
  std::array<int, 2> aspectAt(const Node& p) const {
    const std::string bounds = name(p) + " must be a ratio from 0.001 to 100";
    std::array<int, 2> r{};
    if (p.value.is_string()) {
      const auto parsed = plainRatio(p.value.get<std::string>());
      if (!parsed)
        fail(p, name(p) + " must be a ratio such as \"2/1\" or a positive number, not \"" +
                    p.value.get<std::string>() + "\"");
      r = *parsed;
    } else {
      const double x = numberAt(p);
      if (!(x > 0 && x <= 100)) fail(p, bounds);
      // A number is rounded to thousandths and reduced: 0.5 gives 500/1000, then {1, 2}. A value
      // below 0.0005 rounds to 0 and fails the bounds below.
      r = {static_cast<int>(std::lround(x * 1000)), 1000};
      const int g = std::gcd(r[0], r[1]);
      r = {r[0] / g, r[1] / g};
    }
    const long long n = r[0], d = r[1];
    // Computed in long long so that n * 1000 cannot overflow; the allowed range runs from 1/1000
    // to 100/1 and also covers ratios parsed from a string.
    if (d < 1 || n * 1000 < d || n > 100 * d) fail(p, bounds);
    return r;
  }

  // The whole rate n when `r` is n x 1000/1001 as it is written, to two or three decimals (23.98 and 23.976,
  // 29.97, 59.94); otherwise 0.
  static long ntscRateOf(double r) {
    // Example: 29.97 × 1.001 rounds to 30, and 30000/1001 = 29.97003 matches 29.97 at hundredths.
    // 23.976 gives 24, with 23.976024 matching at thousandths; 23.98 matches at hundredths. 25.5
    // gives 26, where 25.974 matches at neither, so 0.
    const long n = std::lround(r * 1.001);
    const double exact = n * 1000.0 / 1001.0;
    for (const double places : {100.0, 1000.0})
      if (std::fabs(r - std::round(exact * places) / places) < 1e-9) return n;
    return 0;
  }

  // A frame rate as a ratio, from 0.01 to 1000 frames per second: "N/D"; or a number, whole rates exactly,
  // the NTSC rates (29.97, 23.976 or 23.98, 59.94) as n x 1000/1001, others to a thousandth.
  std::array<long, 2> frameRateAt(const Node& p) const {
    const std::string bounds = "\"frameRate\" must be between 0.01 and 1000 frames per second";
    if (p.value.is_string()) {
      const auto r = plainRatio(p.value.get<std::string>());
      if (!r)
        fail(p, "\"frameRate\" must be a ratio such as \"30000/1001\" or a number, not \"" +
                    p.value.get<std::string>() + "\"");
      const long long n = (*r)[0], d = (*r)[1];
      // Bounds of 0.01 to 1000 frames per second, as n * 100 >= d and n <= 1000 * d; the ratio is
      // kept as written, not reduced, so "30000/1001" stays so.
      if (d < 1 || n * 100 < d || n > 1000 * d) fail(p, bounds);
      return {(*r)[0], (*r)[1]};
    }
    const double r = numberAt(p);
    if (!(r >= 0.01 && r <= 1000)) fail(p, bounds);
    // Whole rates within 1e-9 are kept exactly: 25.0 gives {25, 1}.
    if (std::fabs(r - std::round(r)) < 1e-9) return {std::lround(r), 1};
    if (const long ntsc = ntscRateOf(r)) return {ntsc * 1000, 1001};
    // Other rates are kept to a thousandth and reduced: 12.5 gives 12500/1000, then {25, 2}.
    const long n = std::lround(r * 1000);
    const long g = std::gcd(n, 1000L);
    return {n / g, 1000 / g};
  }

  void readComposition(const Node& p, Scene& scene) const {
    const json& c = objectAt(
        p, {"width", "height", "pixelAspect", "frameRate", "startFrame", "duration", "durationFrames"});
    if (c.contains("width")) scene.compW = static_cast<int>(integerAt(p.member("width"), 1, kMaxImageSide));
    if (c.contains("height")) scene.compH = static_cast<int>(integerAt(p.member("height"), 1, kMaxImageSide));
    if (c.contains("pixelAspect")) scene.compPixelAspect = aspectAt(p.member("pixelAspect"));
    if (c.contains("frameRate")) scene.frameRate = frameRateAt(p.member("frameRate"));
    // Must follow the frame rate, because the duration check in readTiming counts frames at the
    // rate just read.
    readTiming(p, c, scene);
  }

  // The start frame and the duration, in seconds ("duration") or in frames ("durationFrames").
  void readTiming(const Node& p, const json& c, Scene& scene) const {
    if (c.contains("startFrame")) scene.startFrame = integerAt(p.member("startFrame"), 0, kMaxFrame);
    // The error points at "durationFrames" when both are given.
    if (c.contains("duration") && c.contains("durationFrames"))
      fail(p.member("durationFrames"), "give \"duration\" (seconds) or \"durationFrames\", not both");
    if (c.contains("durationFrames"))
      scene.durationFrames = integerAt(p.member("durationFrames"), 1, kMaxFrame);
    if (c.contains("duration")) {
      scene.duration = numberAt(p.member("duration"));
      if (!(scene.duration > 0 && scene.duration <= 86400))
        fail(p.member("duration"), "\"duration\" must be between 0 and 86400 seconds");
      // Example: 0.01 s at 30 fps is lround(0.3) = 0 frames and is refused. durationFrames cannot
      // also be set here, so frameCount uses this duration.
      if (scene.frameCount() < 1) fail(p.member("duration"), "\"duration\" is shorter than one frame");
    }
  }

  void readSource(const Node& p, Scene& scene) const {
    // The source is either a bare path or an object with a "file".
    if (p.value.is_string()) {
      scene.source = pathAt(p);
      return;
    }
    const json& s = objectAt(p, {"file", "pixelAspect", "still"});
    if (!s.contains("file")) fail(p, "\"source\" needs a \"file\"");
    scene.source = pathAt(p.member("file"));
    if (s.contains("pixelAspect")) scene.sourcePixelAspect = aspectAt(p.member("pixelAspect"));
    if (s.contains("still")) {
      // Only a JSON true or false is accepted; 0 or "yes" is refused.
      if (!s.at("still").is_boolean()) fail(p.member("still"), "\"still\" must be true or false");
      scene.sourceStill = s.at("still").get<bool>();
    }
  }

  Vec3 vectorAt(const Node& p) const {
    const json& v = p.value;
    if (!v.is_array() || v.size() != 3) fail(p, name(p) + " must be three numbers [x, y, z]");
    // Each element is checked on its own, so an error points at the offending number.
    return {numberAt(p.element(0)), numberAt(p.element(1)), numberAt(p.element(2))};
  }

  template <typename V, typename ReadValue>
  Animated<V> animatedAt(const Node& p, ReadValue readValue) const {
    Animated<V> a;
    const json& v = p.value;
    // Only an array whose first element is an object is read as keyframes; [1, 2, 3] is a still
    // value. An empty array goes to readValue as a still value, and a keyed array's later elements
    // that are not objects fail in objectAt.
    const bool keyed = v.is_array() && !v.empty() && v.front().is_object();
    if (!keyed) {
      a.still = readValue(p);
      return a;
    }
    long previous = -1;
    for (size_t i = 0; i < v.size(); ++i) {
      const Node k = p.element(i);
      const json& key = objectAt(k, {"frame", "value", "in", "out", "ease"});
      if (!key.contains("frame") || !key.contains("value"))
        fail(k, "a keyframe needs a \"frame\" and a \"value\"");
      SceneKey<V> sk;
      sk.frame = integerAt(k.member("frame"), 0, kMaxFrame);
      // previous starts at -1, so the first key may be frame 0; the test is <=, so a repeated
      // frame is refused too.
      if (sk.frame <= previous)
        fail(k.member("frame"), "keyframes must be in increasing frame order (frame " +
                                    std::to_string(sk.frame) + " follows frame " + std::to_string(previous) +
                                    ")");
      previous = sk.frame;
      sk.value = readValue(k.member("value"));
      // Speeds of three-number values are along the motion path and so may not be negative.
      constexpr bool alongPath = std::is_same_v<V, Vec3>;
      if (key.contains("in")) sk.in = keySideAt(k.member("in"), alongPath);
      if (key.contains("out")) sk.out = keySideAt(k.member("out"), alongPath);
      // The key's position is taken from its "value", for errors raised when keys are used.
      sk.where = doc_.where(k.member("value"));
      a.keys.push_back(std::move(sk));
    }
    // Done in a second pass because an "ease" writes into the previous key as well as this one,
    // and all keys must exist first.
    for (size_t i = 0; i < v.size(); ++i)
      if (v[i].contains("ease")) applyOlderEase(p, i, a.keys);
    return a;
  }

  // How a keyframe is arrived at or left: "linear", "hold" (leaving only), "ease" (the application's easy
  // ease) or {"speed": units per second, "influence": per cent of the segment}.
  hostmath::KeySide keySideAt(const Node& p, bool alongPath) const {
    if (p.value.is_string()) {
      const std::string s = choiceAt(p, {"linear", "hold", "ease"});
      // p.key tells which side is being read; only "out" may hold.
      if (s == "hold" && p.key == "in")
        fail(p,
             "a hold is set on the keyframe where it starts: write \"out\": \"hold\" on the keyframe before");
      return s == "hold"   ? hostmath::KeySide::hold()
             : s == "ease" ? hostmath::KeySide::easyEase()
                           : hostmath::KeySide::linear();
    }
    if (!p.value.is_object())
      fail(p, name(p) + " must be \"linear\", \"hold\", \"ease\" or {\"speed\": S, \"influence\": I}");
    const json& e = objectAt(p, {"speed", "influence"});
    if (!e.contains("speed") || !e.contains("influence"))
      fail(p, "an ease needs a \"speed\" (units per second) and an \"influence\" (per cent)");
    const Node speedAt = p.member("speed");
    const double speed = numberAt(speedAt);
    if (alongPath && speed < 0) fail(speedAt, "a speed along the path must not be negative");
    const Node influenceAt = p.member("influence");
    const double influence = numberAt(influenceAt);
    if (!(influence >= 0.1 && influence <= 100))
      fail(influenceAt, "\"influence\" must be between 0.1 and 100 per cent");
    // Influence is passed as a fraction: 33.3 per cent becomes 0.333.
    return hostmath::KeySide::ease(speed, influence / 100);
  }

  // The older "ease" on a keyframe says how the value travels from the previous keyframe: "hold" is that
  // keyframe's "out": "hold", "ease" its "out" and this keyframe's "in" as "ease".
  template <typename V>
  void applyOlderEase(const Node& p, size_t i, std::vector<SceneKey<V>>& keys) const {
    const Node key = p.element(i);
    const Node e = key.member("ease");
    const std::string ease = choiceAt(e, {"linear", "hold", "ease"});
    if (i == 0)
      fail(e,
           "\"ease\" says how the value arrives from the previous keyframe, and the first has none: write "
           "\"out\" on a keyframe for how the value leaves it");
    // Checks the raw JSON, so any explicit "in" here or "out" on the previous key, even "linear",
    // conflicts with "ease".
    if (key.value.contains("in") || p.value[i - 1].contains("out"))
      fail(e,
           "\"ease\" is the older way to write this keyframe's \"in\" and the previous one's \"out\": "
           "give one or the other, not both");
    // "linear" changes nothing: both keys keep the sides they were read with.
    if (ease == "hold") keys[i - 1].out = hostmath::KeySide::hold();
    if (ease == "ease") keys[i - 1].out = keys[i].in = hostmath::KeySide::easyEase();
  }

  SceneCamera readCamera(const Node& p) const {
    const json& c = objectAt(p, {"position", "pointOfInterest", "zoom", "matrix"});
    SceneCamera camera;
    auto vec = [&](const Node& q) { return vectorAt(q); };
    auto zoom = [&](const Node& q) {
      const double z = numberAt(q);
      if (!(z > 0)) fail(q, "the zoom must be a positive number of pixels");
      return z;
    };
    // A matrix excludes position and point of interest but may come with a zoom.
    if (c.contains("matrix")) {
      if (c.contains("position") || c.contains("pointOfInterest"))
        fail(p.member("matrix"),
             "a camera has a \"matrix\" or a \"position\" and \"pointOfInterest\", not both");
      const json& m = p.member("matrix").value;
      if (!m.is_array() || m.size() != 12)
        fail(p.member("matrix"),
             "\"matrix\" must be 12 numbers: the x axis, y axis, z axis and position rows");
      std::array<double, 12> rows{};
      for (size_t i = 0; i < 12; ++i) rows[i] = numberAt(p.member("matrix").element(i));
      camera.matrix = rows;
    }
    if (c.contains("position")) camera.position = animatedAt<Vec3>(p.member("position"), vec);
    if (c.contains("pointOfInterest"))
      camera.pointOfInterest = animatedAt<Vec3>(p.member("pointOfInterest"), vec);
    if (c.contains("zoom")) camera.zoom = animatedAt<double>(p.member("zoom"), zoom);
    return camera;
  }

  // A control's value as the text `--set` takes: numbers as written, true/false as on/off, strings as
  // they are (a popup's choice).
  std::string controlText(const Node& p) const {
    const json& v = p.value;
    // true and false become "on" and "off", the words --set takes.
    if (v.is_boolean()) return v.get<bool>() ? "on" : "off";
    if (v.is_string()) return v.get<std::string>();
    // dump writes the parsed number back as JSON text, so 35 gives "35".
    if (v.is_number()) return v.dump();
    fail(p, "a control's value must be a number, true/false or a choice's text");
  }

  void readControls(const Node& p, Scene& scene) const {
    const json& c = p.value;
    // Control names are not checked against a list here; nlohmann::json yields them in sorted key
    // order, which is the order they are pushed.
    if (!c.is_object()) fail(p, "\"controls\" must be an object of control names and values");
    for (const auto& [key, value] : c.items()) {
      const Node q = p.member(key);
      SceneControl control;
      control.name = key;
      // The control's position is its key, since its name is what identifies it.
      control.where = doc_.whereKey(q);
      control.value = animatedAt<std::string>(q, [&](const Node& r) { return controlText(r); });
      scene.controls.push_back(std::move(control));
    }
  }

  const JsonDocument& doc_;
  std::filesystem::path base_;
};

}  // namespace

Scene parseScene(const std::string& text, const std::string& shownAs, const std::string& baseFolder) {
  // doc must stay alive while the reader runs; the returned Scene holds only copied values and
  // position strings, not references into it.
  const JsonDocument doc = JsonDocument::parse(text, shownAs);
  return SceneReader(doc, baseFolder).read();
}

long Scene::frameCount() const {
  // A length in frames wins over the duration in seconds.
  if (durationFrames) return *durationFrames;
  // Example: 10 s at 30000/1001 is 299.7, rounded to 300 frames.
  return std::lround(duration * frameRate[0] / frameRate[1]);
}

void checkFramesInScene(const Scene& scene, const std::vector<long>& frames) {
  // frames must not be empty and must be ascending: only the first and last are tested.
  const long first = scene.startFrame, count = scene.frameCount();
  if (frames.front() < first)
    throw UsageError("--frames: frame " + std::to_string(frames.front()) +
                     " is before the composition's first frame " + std::to_string(first));
  // Example: start 100 and 300 frames make the last frame 399; frame 400 gives 400 - 100 = 300 >=
  // 300 and is refused.
  if (frames.back() - first >= count)
    throw UsageError("--frames: frame " + std::to_string(frames.back()) +
                     " is past the composition's last frame " + std::to_string(first + count - 1));
  const hostmath::FrameRate rate{scene.frameRate[0], scene.frameRate[1]};
  // Computed in long long so that adding the start frame cannot overflow a long; the limit depends
  // on the rate, as the host's time range reaches fewer frames at higher rates.
  if (const long long last = first + static_cast<long long>(hostmath::lastFrameInTimeRange(rate));
      frames.back() > last)
    throw UsageError("--frames: frame " + std::to_string(frames.back()) +
                     " is beyond the host's 32-bit time value, which at " + std::to_string(rate.num) + "/" +
                     std::to_string(rate.den) + " frames per second reaches frame " + std::to_string(last));
}

}  // namespace stratova::cli
