#include "scene/scene_project.h"

#include <filesystem>

#include "hostsim/param_values.h"
#include "imageio/file_pixels.h"
#include "imageio/frame_range.h"
#include "imageio/image_files.h"
#include "imageio/tool_errors.h"
#include "scene/control_values.h"
#include "scene/nearest_name.h"

namespace stratova::cli {

namespace {

template <typename V, typename Convert>
hostsim::Track<typename std::invoke_result_t<Convert, const V&>> trackOf(const hostsim::Composition& comp,
                                                                         const std::vector<SceneKey<V>>& keys,
                                                                         Convert convert) {
  hostsim::Track<std::invoke_result_t<Convert, const V&>> track;
  for (const SceneKey<V>& key : keys)
    track.set(comp.frameTime(key.frame), convert(key.value), key.in, key.out);
  return track;
}

std::vector<std::string> controlNames(const hostsim::EffectInstance& effect) {
  std::vector<std::string> names;
  for (size_t i = 1; i < effect.params().size(); ++i)
    if (effect.params()[i].param_type != PF_Param_GROUP_END && effect.params()[i].name[0] != '\0')
      names.emplace_back(effect.params()[i].name);
  return names;
}

// Sets a control through the same parser as `--set`, so a scene file and the flag accept the same
// values; errors from the file name the file, line and column instead of the flag.
void setControl(hostsim::EffectInstance& effect, const SceneControl& control, const std::string& text,
                const std::string& where) {
  try {
    applySetting(effect, control.name + "=" + text);
  } catch (const UsageError& e) {
    if (control.where == "--set") throw;
    std::string message = e.what();
    if (message.rfind("--set ", 0) == 0) message = message.substr(6);
    throw UsageError(where + ": " + message);
  }
}

void applyControl(hostsim::EffectInstance& effect, const hostsim::Composition& comp,
                  const SceneControl& control) {
  const int index = effect.indexOf(control.name);
  if (index < 0) {
    const std::string near = nearestName(control.name, controlNames(effect));
    const std::string prefix = control.where == "--set" ? "--set" : control.where;
    throw UsageError(prefix + ": unknown control '" + shownName(control.name) + "'" +
                     (near.empty() ? " (stratova controls lists them)" : " (did you mean '" + near + "'?)"));
  }
  effect.keyframes().erase(index);
  if (control.value.keys.empty()) return setControl(effect, control, control.value.still, control.where);
  // Each keyframe's value goes through the control's own checks, then into the host's track in the
  // host's units; switches and choices hold until their next keyframe.
  const PF_ParamType type = effect.params()[index].param_type;
  const bool discrete = type == PF_Param_CHECKBOX || type == PF_Param_POPUP;
  std::vector<SceneKey<double>> values;
  for (const SceneKey<std::string>& key : control.value.keys) {
    setControl(effect, control, key.value, key.where);
    values.push_back({key.frame, hostsim::streamValueOf(effect, index, true, 0), key.in,
                      discrete ? hostsim::KeySide::hold() : key.out, key.where});
  }
  effect.keyframes()[index] = trackOf(comp, values, [](double v) { return v; });
}

void addCamera(hostsim::Project& project, hostsim::Composition& comp, const Scene& scene) {
  const SceneCamera& c = *scene.camera;
  const Animated<double> zoom = c.zoom.value_or(Animated<double>{defaultCameraZoom(scene.compW), {}});
  const Animated<Vec3> target =
      c.pointOfInterest.value_or(Animated<Vec3>{defaultPointOfInterest(scene.compW, scene.compH), {}});
  auto identity = [](const auto& v) { return v; };
  hostsim::Layer* camera = nullptr;
  if (c.matrix) {
    camera = &project.addCameraLayer(comp, "Camera", cameraMatrixOfRows(*c.matrix), zoom.still);
  } else {
    const Vec3 position = c.position ? c.position->still : defaultCameraPosition(target.still, zoom.still);
    camera = &project.addCameraLayer(comp, "Camera", position, target.still, zoom.still);
    if (c.position) camera->transform.positionKeys = trackOf(comp, c.position->keys, identity);
    camera->camera.pointOfInterestKeys = trackOf(comp, target.keys, identity);
  }
  camera->camera.zoomKeys = trackOf(comp, zoom.keys, identity);
}

A_Ratio compFrameRate(const Scene& scene) {
  return {static_cast<A_long>(scene.frameRate[0]), static_cast<A_u_long>(scene.frameRate[1])};
}

// An image file as the host's footage: decoded straight into the project's depth.
std::shared_ptr<const hostsim::HostImage> footageOf(const std::string& path, hostsim::BitDepth depth,
                                                    const Scene& scene, uint64_t memoryLimit) {
  return std::make_shared<const hostsim::HostImage>(
      readHostImage(path, depth, scene.premultiplied, memoryLimit));
}

}  // namespace

std::unique_ptr<hostsim::SimulatedHost> loadHost(const std::string& modulePath) {
  try {
    return std::make_unique<hostsim::SimulatedHost>(modulePath);
  } catch (const std::runtime_error& e) {
    throw RenderError(e.what());
  }
}

hostsim::EffectInstance& applyTheEffect(hostsim::SimulatedHost& host, hostsim::Layer& layer) {
  PF_Err err = PF_Err_NONE;
  hostsim::EffectInstance& effect = host.applyEffect(layer, &err);
  if (err == PF_Err_NONE) return effect;
  const std::vector<std::string> violations = host.violations();
  throw RenderError("the module's parameter setup failed" + (violations.empty()
                                                                 ? " with host error " + std::to_string(err)
                                                                 : ": " + violations.front()));
}

void checkFramesInScene(const Scene& scene, const std::vector<long>& frames) {
  const long first = scene.startFrame, count = scene.frameCount();
  if (frames.front() < first)
    throw UsageError("--frames: frame " + std::to_string(frames.front()) +
                     " is before the composition's first frame " + std::to_string(first));
  if (frames.back() - first >= count)
    throw UsageError("--frames: frame " + std::to_string(frames.back()) +
                     " is past the composition's last frame " + std::to_string(first + count - 1));
  const A_Ratio rate = compFrameRate(scene);
  if (const long long last = first + static_cast<long long>(hostsim::lastFrameInTimeRange(rate));
      frames.back() > last)
    throw UsageError("--frames: frame " + std::to_string(frames.back()) +
                     " is beyond the host's 32-bit time value, which at " + std::to_string(rate.num) + "/" +
                     std::to_string(rate.den) + " frames per second reaches frame " + std::to_string(last));
}

hostsim::BitDepth frameDepthOf(int bitsPerChannel) {
  hostsim::BitDepth depth = hostsim::BitDepth::Eight;
  if (!hostsim::bitDepthFromBits(bitsPerChannel, depth)) throw UsageError("--bpc: expected 8, 16 or 32");
  return depth;
}

A_Matrix4 cameraMatrixOfRows(const std::array<double, 12>& rows) {
  A_Matrix4 m{};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 3; ++c) m.mat[r][c] = rows[r * 3 + c];
  m.mat[3][3] = 1.0;
  return m;
}

SceneSetup setUpScene(hostsim::SimulatedHost& host, const Scene& scene, long firstFrame, uint64_t memoryLimit,
                      FrameNaming naming) {
  hostsim::Project& project = host.project();
  project.depth = frameDepthOf(scene.bitsPerChannel);
  SceneSetup setup;
  hostsim::Composition& comp = project.addComposition("Comp", scene.compW, scene.compH);
  comp.item.pixelAspect = {scene.compPixelAspect[0], static_cast<A_u_long>(scene.compPixelAspect[1])};
  comp.frameRate = compFrameRate(scene);
  comp.startFrame = scene.startFrame;
  comp.duration = scene.frameCount() * static_cast<double>(comp.timeStep()) / comp.timeScale();
  setup.comp = &comp;

  hostsim::Layer* sourceLayer = nullptr;
  if (!scene.source.empty()) {
    const A_Ratio aspect{scene.sourcePixelAspect[0], static_cast<A_u_long>(scene.sourcePixelAspect[1])};
    const std::string name = std::filesystem::path(scene.source).filename().string();
    const bool numbered = naming == FrameNaming::Numbered && !scene.sourceStill;
    if (numbered) checkFramePattern("source", scene.source);
    if (numbered && hasFramePlaceholder(scene.source)) {
      setup.sourceFrames = std::make_shared<SourceFrames>(scene.source, scene.premultiplied, project.depth,
                                                          firstFrame, memoryLimit);
      hostsim::Item& item = project.addFootage(name, setup.sourceFrames->firstFrame(), aspect);
      item.frames = setup.sourceFrames->provider(comp);
      sourceLayer = &project.addFootageLayer(comp, item);
    } else {
      hostsim::Item& item =
          project.addFootage(name, footageOf(scene.source, project.depth, scene, memoryLimit), aspect);
      sourceLayer = &project.addFootageLayer(comp, item);
    }
  }
  hostsim::Item& effectItem =
      scene.input.empty()
          ? project.addFootage("effect layer", hostsim::SourcePixels::transparent(scene.compW, scene.compH))
          : project.addFootage("input", footageOf(scene.input, project.depth, scene, memoryLimit));
  hostsim::Layer& effectLayer = project.addFootageLayer(comp, effectItem, "effect layer");
  if (scene.camera) addCamera(project, comp, scene);

  if (host.globalSetup().err != PF_Err_NONE) throw RenderError("the module's global setup failed");
  hostsim::EffectInstance& effect = applyTheEffect(host, effectLayer);
  effect.sourceLayer = sourceLayer ? sourceLayer->id : PF_LayerDefault_NONE;
  for (const SceneControl& control : scene.controls) applyControl(effect, comp, control);
  setup.effect = &effect;
  return setup;
}

}  // namespace stratova::cli
