// A scene evaluated at a frame as the simulated host evaluates its project: every control's value at the
// frame's composition time (still, or between its keyframes, in the host's units), the values a render
// reads, the camera's rows and zoom, and the composition. The page shows these values in its fields, and
// renders its frame from them.
#pragma once

#include <optional>
#include <vector>

#include "core/host_conversions.h"
#include "hostmath/camera_rows.h"
#include "scene/camera_tracks.h"
#include "scene/control_text.h"
#include "scene/scene.h"
#include "web/declared_controls.h"

namespace stratova::web {

// A scene with its controls set and its camera's tracks made, ready to be evaluated at any frame.
struct PreparedScene {
  cli::Scene scene;
  DeclaredControls controls;
  std::vector<cli::ControlSetting> settings;  // one per declared parameter
  std::optional<cli::CameraTracks> camera;
};

// Sets the scene's controls in order (a later setting of a control replaces an earlier one), as the
// simulated host's project is set up. Throws UsageError as `stratova render --scene` refuses the scene.
PreparedScene prepareScene(const cli::Scene& scene, const DeclaredControls& controls);

struct FrameValues {
  long frame = 0;
  double time = 0;  // composition seconds
  // Each declared parameter's value as a render at this frame receives it, in the units it shows: a
  // slider's number, an angle's degrees (to the host's 1/65536), a checkbox's or popup's number.
  std::vector<double> values;
  HostControlValues render;  // the same values, as the host hands them to the module
  // The camera layer's rows and zoom at this time, when the scene has a camera.
  std::optional<hostmath::CameraRows> cameraRows;
  double cameraZoom = 0;
  std::array<double, 3> cameraPointOfInterest{};
};

// The composition time of a frame of the scene.
double frameTimeOf(const cli::Scene& scene, long frame);

// Throws UsageError for a frame outside the composition, as `stratova render --frames` does.
FrameValues valuesAt(const PreparedScene& prepared, long frame);

}  // namespace stratova::web
