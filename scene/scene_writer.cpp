#include "scene/scene_writer.h"

#include <nlohmann/json.hpp>

#include "imageio/frame_range.h"

namespace stratova::cli {

namespace {

using Json = nlohmann::ordered_json;

template <typename N>
std::string ratioText(const std::array<N, 2>& r) {
  return std::to_string(r[0]) + "/" + std::to_string(r[1]);
}

Json keySide(const hostmath::KeySide& side) {
  if (side == hostmath::KeySide::linear()) return "linear";
  if (side == hostmath::KeySide::hold()) return "hold";
  if (side == hostmath::KeySide::easyEase()) return "ease";
  return {{"speed", side.speed}, {"influence", side.influence * 100}};
}

// A value that is still, or its keyframes with the sides that are not linear.
template <typename V, typename Write>
Json animated(const Animated<V>& a, Write write) {
  if (a.keys.empty()) return write(a.still);
  Json keys = Json::array();
  for (const SceneKey<V>& k : a.keys) {
    Json key = {{"frame", k.frame}, {"value", write(k.value)}};
    if (k.in != hostmath::KeySide::linear()) key["in"] = keySide(k.in);
    if (k.out != hostmath::KeySide::linear()) key["out"] = keySide(k.out);
    keys.push_back(std::move(key));
  }
  return keys;
}

// A control's text as the reader takes it back unchanged: on and off as true and false, a number written
// as JSON writes it as that number, anything else (a choice's text) as a string.
Json controlValue(const std::string& text) {
  if (text == "on") return true;
  if (text == "off") return false;
  const Json number = Json::parse(text, nullptr, false);
  if (number.is_number() && number.dump() == text) return number;
  return text;
}

Json camera(const SceneCamera& c) {
  Json out = Json::object();
  auto vec = [](const Vec3& v) { return Json::array({v[0], v[1], v[2]}); };
  auto number = [](double v) { return Json(v); };
  if (c.matrix) out["matrix"] = Json(*c.matrix);
  if (c.position) out["position"] = animated(*c.position, vec);
  if (c.pointOfInterest) out["pointOfInterest"] = animated(*c.pointOfInterest, vec);
  if (c.zoom) out["zoom"] = animated(*c.zoom, number);
  return out;
}

}  // namespace

std::string sceneFileText(const Scene& scene) {
  Json comp = {{"width", scene.compW},
               {"height", scene.compH},
               {"pixelAspect", ratioText(scene.compPixelAspect)},
               {"frameRate", ratioText(scene.frameRate)},
               {"startFrame", scene.startFrame}};
  if (scene.durationFrames)
    comp["durationFrames"] = *scene.durationFrames;
  else
    comp["duration"] = scene.duration;
  Json out = {{"composition", comp}};
  if (!scene.source.empty()) {
    out["source"] = {{"file", scene.source}, {"pixelAspect", ratioText(scene.sourcePixelAspect)}};
    // Said only where a reader would otherwise take a # in the name for the frame number.
    if (scene.sourceStill && hasFramePlaceholder(scene.source)) out["source"]["still"] = true;
  }
  if (!scene.input.empty()) out["input"] = scene.input;
  if (scene.camera) out["camera"] = camera(*scene.camera);
  Json controls = Json::object();
  for (const SceneControl& c : scene.controls)
    controls[c.name] = animated(c.value, [](const std::string& t) { return controlValue(t); });
  out["controls"] = controls;
  out["bpc"] = scene.bitsPerChannel;
  out["alpha"] = scene.premultiplied ? "premultiplied" : "straight";
  return out.dump(2) + "\n";
}

}  // namespace stratova::cli
