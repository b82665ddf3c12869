/*
 * Lays the parsed command-line options over a scene field by field, so a given flag replaces the
 * file's value and an absent one leaves it. Flags that have defaults are judged by GivenFlags, the
 * others by an empty string or an unset optional.
 */
#include "cmd/scene_flags.h"

#include "imageio/tool_errors.h"

namespace stratova::cli {

void applyFlags(const RenderOptions& o, const GivenFlags& given, Scene& scene) {
  if (given.comp) {
    scene.compW = o.compW;
    scene.compH = o.compH;
  }
  if (!o.source.empty()) scene.source = o.source;
  if (given.pixelAspect) scene.sourcePixelAspect = {o.pixelAspectNum, o.pixelAspectDen};
  if (!o.input.empty()) scene.input = o.input;
  if (given.bitsPerChannel) scene.bitsPerChannel = o.bitsPerChannel;
  if (given.alpha) scene.premultiplied = o.premultiplied;
  // Any camera flag creates a camera when the scene has none. A matrix clears position and target,
  // but a position or target then clears the matrix, so when both kinds are given the position and
  // target win.
  if (o.cameraPosition || o.cameraTarget || o.cameraZoom || o.cameraMatrix) {
    SceneCamera& camera = scene.camera ? *scene.camera : scene.camera.emplace();
    if (o.cameraMatrix) {
      camera.matrix = o.cameraMatrix;
      camera.position.reset();
      camera.pointOfInterest.reset();
    }
    if (o.cameraPosition || o.cameraTarget) camera.matrix.reset();
    if (o.cameraPosition) camera.position = Animated<Vec3>{*o.cameraPosition, {}};
    if (o.cameraTarget) camera.pointOfInterest = Animated<Vec3>{*o.cameraTarget, {}};
    if (o.cameraZoom) camera.zoom = Animated<double>{*o.cameraZoom, {}};
  }
  for (const std::string& setting : o.settings) {
    // Splits at the first '=': "Name=a=b" sets Name to "a=b". Each setting is appended after the
    // file's controls, in command-line order.
    const size_t eq = setting.find('=');
    if (eq == std::string::npos) throw UsageError("--set: expected \"Name=value\", got '" + setting + "'");
    SceneControl control;
    control.name = setting.substr(0, eq);
    control.value.still = setting.substr(eq + 1);
    control.where = "--set";
    scene.controls.push_back(std::move(control));
  }
}

}  // namespace stratova::cli
