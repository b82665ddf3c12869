// A scene: everything one render or sequence of `stratova render` is made of, from a scene file, the
// command line's flags, or both (the flags override the file).
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "hostmath/keyframes.h"

namespace stratova::cli {

// A keyframe: the value at a composition frame (in the composition's numbering, from its start frame), and
// how the value arrives from the previous keyframe and leaves towards the next (linear, hold or an ease).
template <typename V>
struct SceneKey {
  long frame = 0;
  V value{};
  hostmath::KeySide in, out;
  std::string where;  // "file:line:column" of the keyframe, for errors
};

// A value that is still (no keys) or keyframed.
template <typename V>
struct Animated {
  V still{};
  std::vector<SceneKey<V>> keys;
};

using Vec3 = std::array<double, 3>;

struct SceneCamera {
  // Aimed from a position at a point of interest; either may be left to its default (the point of
  // interest at the composition's centre at z = 0, the position the zoom straight in front of it).
  std::optional<Animated<Vec3>> position;
  std::optional<Animated<Vec3>> pointOfInterest;
  std::optional<Animated<double>> zoom;  // default: composition width x 25/18
  // Or the camera layer's layer-to-world rows (x axis, y axis, z axis, position), 12 numbers.
  std::optional<std::array<double, 12>> matrix;
};

// The camera's defaults, for the flags and scene files alike.
inline double defaultCameraZoom(int compW) {
  return compW * 25.0 / 18.0;
}
inline Vec3 defaultPointOfInterest(int compW, int compH) {
  return {compW / 2.0, compH / 2.0, 0.0};
}
inline Vec3 defaultCameraPosition(const Vec3& pointOfInterest, double zoom) {
  return {pointOfInterest[0], pointOfInterest[1], pointOfInterest[2] - zoom};
}

// A control by its exact name, with its value(s) as text in the units it shows ("35", "on",
// "Keep Count (vary density)").
struct SceneControl {
  std::string name;
  Animated<std::string> value;
  std::string where;  // "file:line:column" or "--set", for errors
};

struct Scene {
  std::string file;  // the scene file, empty when the scene comes from flags alone
  int compW = 1920;
  int compH = 1080;
  std::array<int, 2> compPixelAspect{1, 1};
  std::array<long, 2> frameRate{30, 1};  // frames per second as num/den
  double duration = 10.0;                // seconds, unless durationFrames is given
  std::optional<long> durationFrames;
  long startFrame = 0;  // the number of the composition's first frame
  // The "Source Layer": a still image, or numbered frames ("src/frame_####.png", frame = composition
  // frame); empty for none.
  std::string source;
  // The source is one image whose name is taken as written: a # in it is part of the name.
  bool sourceStill = false;
  std::array<int, 2> sourcePixelAspect{1, 1};
  std::string input;  // the effect layer's own pixels; empty: composition-sized and transparent
  std::optional<SceneCamera> camera;
  std::vector<SceneControl> controls;  // applied in order; a later one of the same name wins
  int bitsPerChannel = 8;
  bool premultiplied = false;

  // How many frames the composition has: durationFrames, or its duration times its frame rate rounded to the
  // nearest frame (10 s at 29.97 fps: 300).
  long frameCount() const;
};

}  // namespace stratova::cli
