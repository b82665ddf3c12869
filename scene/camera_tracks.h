// A scene's camera as the host keeps its layer: a position and a point of interest (or the layer-to-world
// rows given whole) and a zoom, each still or keyframed at composition times; and the rows and zoom the
// host derives from them at a time.
#pragma once

#include <functional>
#include <optional>

#include "hostmath/camera_rows.h"
#include "hostmath/keyframes.h"
#include "scene/scene.h"

namespace stratova::cli {

struct CameraTracks {
  std::optional<hostmath::CameraRows> matrix;  // the rows, when the scene gives them whole
  Vec3 position{}, pointOfInterest{};
  double zoom = 0;
  hostmath::Track<Vec3> positionKeys, pointOfInterestKeys;
  hostmath::Track<double> zoomKeys;
};

// The scene's camera, which it must have, with each default filled in; `frameTime` gives a composition
// frame's time in seconds.
CameraTracks cameraTracksOf(const Scene& scene, const std::function<double(long frame)>& frameTime);

// The camera layer's layer-to-world rows at composition time `time`.
hostmath::CameraRows cameraRowsAt(const CameraTracks& camera, double time);

}  // namespace stratova::cli
