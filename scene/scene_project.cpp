/*
 * Builds the simulated host's project from a parsed Scene and applies the module's effect to it.
 * setUpScene first sets the project's depth and adds one composition with the scene's size, pixel
 * aspect, frame rate, start frame and duration. It then adds the layers in this order: an optional
 * source layer, the effect layer, and an optional camera. Only after all layers exist does it send
 * global setup, apply the effect to the effect layer, point the effect at the source layer and set
 * the scene's controls. The returned SceneSetup holds pointers into the host's project, so they
 * stay valid only while the host lives.
 */
#include "scene/scene_project.h"

#include <filesystem>

#include "imageio/file_pixels.h"
#include "imageio/frame_range.h"
#include "imageio/image_files.h"
#include "imageio/tool_errors.h"
#include "scene/camera_tracks.h"
#include "scene/control_values.h"

namespace stratova::cli {

namespace {

// The declared parameters as controls a scene sets, in order, with the groups' headings and ends.
std::vector<ControlDeclaration> declaredControls(const hostsim::EffectInstance& effect) {
  std::vector<ControlDeclaration> declared;
  // The loop starts at 1, so parameter 0 is never a control a scene sets. It follows that
  // declared[k] describes parameter k + 1.
  for (size_t i = 1; i < effect.params().size(); ++i) declared.push_back(declarationOf(effect.params()[i]));
  return declared;
}

void applyControl(hostsim::EffectInstance& effect, const hostsim::Composition& comp,
                  const std::vector<ControlDeclaration>& declared, const SceneControl& control) {
  const ControlDeclaration& c = *findControl(declared, control);
  // The parameter index comes from the declaration's position in `declared`, plus the 1 skipped
  // above. For example, the third declaration, at offset 2, is parameter 3.
  const int index = static_cast<int>(&c - declared.data()) + 1;
  const ControlSetting setting =
      controlSettingOf(c, control, [&](long frame) { return comp.frameTime(frame); });
  // The still value is stored even when the control has keys.
  setStoredValue(effect, index, c.kind, setting.still);
  // Old keyframes are erased before any new ones are stored. A control named twice therefore ends
  // with only the later setting's keys, never a mix of both.
  effect.keyframes().erase(index);
  if (!setting.keys.empty()) effect.keyframes()[index] = setting.keys;
}

void addCamera(hostsim::Project& project, hostsim::Composition& comp, const Scene& scene) {
  const CameraTracks c = cameraTracksOf(scene, [&](long frame) { return comp.frameTime(frame); });
  hostsim::Layer* camera = nullptr;
  // With a matrix, the camera comes from the scene's matrix rows, and position and
  // point-of-interest keys are not set. Zoom and its keys apply in both cases.
  if (c.matrix) {
    camera = &project.addCameraLayer(comp, "Camera", cameraMatrixOfRows(*scene.camera->matrix), c.zoom);
  } else {
    camera = &project.addCameraLayer(comp, "Camera", c.position, c.pointOfInterest, c.zoom);
    camera->transform.positionKeys = c.positionKeys;
    camera->camera.pointOfInterestKeys = c.pointOfInterestKeys;
  }
  camera->camera.zoomKeys = c.zoomKeys;
}

A_Ratio compFrameRate(const Scene& scene) {
  // The scene's [numerator, denominator] pair becomes the host's ratio, with an unsigned
  // denominator.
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
    // The host's constructor reports a module that cannot be loaded as std::runtime_error. Here it
    // becomes a RenderError, keeping the message.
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
  // The first violation the host recorded is the reason given. Only when there are none does the
  // message fall back to the numeric host error.
  throw RenderError("the module's parameter setup failed" + (violations.empty()
                                                                 ? " with host error " + std::to_string(err)
                                                                 : ": " + violations.front()));
}

hostsim::BitDepth frameDepthOf(int bitsPerChannel) {
  hostsim::BitDepth depth = hostsim::BitDepth::Eight;
  // Any bit count other than 8, 16 or 32 makes bitDepthFromBits fail. The Eight set just above is
  // never returned in that case.
  if (!hostsim::bitDepthFromBits(bitsPerChannel, depth)) throw UsageError("--bpc: expected 8, 16 or 32");
  return depth;
}

A_Matrix4 cameraMatrixOfRows(const std::array<double, 12>& rows) {
  // m is value-initialized, so every entry not written below is 0. Row r takes rows[r*3 .. r*3+2];
  // for example, the position rows[9..11] lands in mat[3][0..2]. Column 3 stays 0 except
  // mat[3][3].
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
  // The duration is frameCount × timeStep / timeScale. For example, 48 frames with a time step of
  // 100 and a scale of 2400 give 2.0.
  comp.duration = scene.frameCount() * static_cast<double>(comp.timeStep()) / comp.timeScale();
  setup.comp = &comp;

  hostsim::Layer* sourceLayer = nullptr;
  if (!scene.source.empty()) {
    const A_Ratio aspect{scene.sourcePixelAspect[0], static_cast<A_u_long>(scene.sourcePixelAspect[1])};
    const std::string name = std::filesystem::path(scene.source).filename().string();
    // A still source, or names taken as written, is never treated as a sequence. A numbered
    // pattern is still checked even when it has no placeholder.
    const bool numbered = naming == FrameNaming::Numbered && !scene.sourceStill;
    if (numbered) checkFramePattern("source", scene.source);
    if (numbered && hasFramePlaceholder(scene.source)) {
      // SourceFrames reads the file of firstFrame right away, and the footage item takes its size
      // from that image. The other frames come from the provider, which returns only the frames
      // that have been loaded.
      setup.sourceFrames = std::make_shared<SourceFrames>(scene.source, scene.premultiplied, project.depth,
                                                          firstFrame, memoryLimit);
      hostsim::Item& item = project.addFootage(name, setup.sourceFrames->firstFrame(), aspect);
      item.frames = setup.sourceFrames->provider(comp);
      sourceLayer = &project.addFootageLayer(comp, item);
    } else {
      // Without a placeholder, the source is decoded once as a single image and used for every
      // frame.
      hostsim::Item& item =
          project.addFootage(name, footageOf(scene.source, project.depth, scene, memoryLimit), aspect);
      sourceLayer = &project.addFootageLayer(comp, item);
    }
  }
  // With no input file, the effect layer's footage is a transparent image of the composition's
  // size.
  hostsim::Item& effectItem =
      scene.input.empty()
          ? project.addFootage("effect layer", hostsim::SourcePixels::transparent(scene.compW, scene.compH))
          : project.addFootage("input", footageOf(scene.input, project.depth, scene, memoryLimit));
  hostsim::Layer& effectLayer = project.addFootageLayer(comp, effectItem, "effect layer");
  if (scene.camera) addCamera(project, comp, scene);

  // Global setup is sent only after every layer exists, and before the effect is applied.
  if (host.globalSetup().err != PF_Err_NONE) throw RenderError("the module's global setup failed");
  hostsim::EffectInstance& effect = applyTheEffect(host, effectLayer);
  // A scene without a source leaves the effect's source layer at PF_LayerDefault_NONE.
  effect.sourceLayer = sourceLayer ? sourceLayer->id : PF_LayerDefault_NONE;
  const std::vector<ControlDeclaration> declared = declaredControls(effect);
  // Controls are applied in scene order, so a later entry for the same control overwrites an
  // earlier one.
  for (const SceneControl& control : scene.controls) applyControl(effect, comp, declared, control);
  setup.effect = &effect;
  return setup;
}

}  // namespace stratova::cli
