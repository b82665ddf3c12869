/*
 * Evaluates a scene at a frame. prepareScene turns the scene's control settings into one
 * ControlSetting per declared parameter, starting from the declared values, and builds the
 * camera's tracks once. valuesAt then reads each setting at the frame's composition time and
 * records the value the page shows. It also copies controls named in kRenderFields into
 * HostControlValues and samples the camera. valuesAt works on a PreparedScene, which holds its own
 * copies of the scene and the declared controls.
 */
#include "web/scene_evaluation.h"

#include "hostmath/clock.h"
#include "hostmath/host_values.h"
#include "imageio/tool_errors.h"
#include "scene/scene_file.h"

namespace stratova::web {

using cli::ControlKind;

namespace {

// Where each control a render reads goes in HostControlValues: a number (sliders) or an integer (angles'
// fixed point, checkboxes, popups).
struct RenderField {
  // This is compared exactly with a declared control's name.
  const char* name;
  double HostControlValues::*number;
  int32_t HostControlValues::*integer;
};

// Each entry sets exactly one of number and integer. valuesAt picks the destination by whichever
// one is not null.
constexpr RenderField kRenderFields[] = {
    {"Position X", &HostControlValues::positionX, nullptr},
    {"Position Y", &HostControlValues::positionY, nullptr},
    {"Position Z", &HostControlValues::positionZ, nullptr},
    {"Rotation X", nullptr, &HostControlValues::rotationX},
    {"Rotation Y", nullptr, &HostControlValues::rotationY},
    {"Rotation Z", nullptr, &HostControlValues::rotationZ},
    {"Scale X", &HostControlValues::scaleX, nullptr},
    {"Scale Y", &HostControlValues::scaleY, nullptr},
    {"Scale Z", &HostControlValues::scaleZ, nullptr},
    {"Depth", &HostControlValues::depth, nullptr},
    {"Slice Count", &HostControlValues::sliceCount, nullptr},
    {"Slice Mode", nullptr, &HostControlValues::sliceMode},
    {"Tilt Direction", nullptr, &HostControlValues::tiltDirection},
    {"Tilt Amount", &HostControlValues::tiltAmount, nullptr},
    {"Twist", nullptr, &HostControlValues::twist},
    {"Back Scale", &HostControlValues::backScale, nullptr},
    {"Flip Extrude", nullptr, &HostControlValues::flipExtrude},
    {"Bevel Width", &HostControlValues::bevelWidth, nullptr},
    {"Bevel Depth", &HostControlValues::bevelDepth, nullptr},
    {"Bevel Bottom", nullptr, &HostControlValues::bevelBottom},
    {"Side Brightness", &HostControlValues::sideBrightness, nullptr},
    {"Opacity", &HostControlValues::opacity, nullptr},
    {"Composite on Original", nullptr, &HostControlValues::compositeOnOriginal},
};

// This is a linear search. An unlisted name gives null, so that control still gets its shown value
// but nothing in the render's values.
const RenderField* renderFieldOf(const std::string& name) {
  for (const RenderField& f : kRenderFields)
    if (name == f.name) return &f;
  return nullptr;
}

}  // namespace

double frameTimeOf(const cli::Scene& scene, long frame) {
  return hostmath::frameTime(frame, scene.startFrame, {scene.frameRate[0], scene.frameRate[1]});
}

PreparedScene prepareScene(const cli::Scene& scene, const DeclaredControls& controls) {
  PreparedScene prepared{scene, controls, {}, std::nullopt};
  // Every parameter starts still at its declared value with no keys, so a parameter the scene
  // never sets keeps the module's declared value.
  for (size_t i = 0; i < controls.declared.size(); ++i) prepared.settings.push_back({controls.values[i], {}});
  const auto frameTime = [&](long frame) { return frameTimeOf(scene, frame); };
  for (const cli::SceneControl& control : scene.controls) {
    // The declaration's offset within declared is the setting's index. A later scene control for
    // the same parameter overwrites an earlier one.
    const cli::ControlDeclaration& c = *cli::findControl(controls.declared, control);
    prepared.settings[static_cast<size_t>(&c - controls.declared.data())] =
        cli::controlSettingOf(c, control, frameTime);
  }
  if (scene.camera) prepared.camera = cli::cameraTracksOf(scene, frameTime);
  return prepared;
}

FrameValues valuesAt(const PreparedScene& prepared, long frame) {
  // A frame outside the composition is refused before anything is computed.
  cli::checkFramesInScene(prepared.scene, {frame});
  FrameValues v;
  v.frame = frame;
  v.time = frameTimeOf(prepared.scene, frame);
  const std::vector<cli::ControlDeclaration>& declared = prepared.controls.declared;
  for (size_t i = 0; i < declared.size(); ++i) {
    const cli::ControlSetting& s = prepared.settings[i];
    // A setting without keys gives its still value; otherwise its keys are evaluated at the
    // frame's time.
    const double value = s.keys.empty() ? s.still : s.keys.at(v.time, s.still);
    // The host stores a keyframed value as it stores a set one.
    const hostmath::ValueKind kind = cli::valueKindOf(declared[i].kind);
    v.values.push_back(s.keys.empty() ? value : hostmath::storedValue(kind, value));
    const RenderField* field = renderFieldOf(declared[i].name);
    // Headings and unlisted controls skip only the render field, so values still holds one entry
    // per declared parameter.
    if (field == nullptr || declared[i].kind == ControlKind::GroupHeading) continue;
    if (field->number != nullptr)
      v.render.*field->number = value;
    else
      v.render.*field->integer = kind == hostmath::ValueKind::Angle ? hostmath::fixedOfDegrees(value)
                                                                    : hostmath::integerOfValue(value);
  }
  if (prepared.camera) {
    // Zoom and point of interest are read from their key tracks at the same time, and each call is
    // given its still value too.
    v.cameraRows = cli::cameraRowsAt(*prepared.camera, v.time);
    v.cameraZoom = prepared.camera->zoomKeys.at(v.time, prepared.camera->zoom);
    v.cameraPointOfInterest =
        prepared.camera->pointOfInterestKeys.at(v.time, prepared.camera->pointOfInterest);
  }
  return v;
}

}  // namespace stratova::web
