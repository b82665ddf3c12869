// Scenes written as scene files, in the format readSceneFile reads: what a front end saves so that
// `stratova render --scene` renders the same frames.
#pragma once

#include <string>

#include "scene/scene.h"

namespace stratova::cli {

// The scene as a scene file's JSON text. Paths are written as the scene holds them (a scene read from a
// file holds them resolved, so the text may be read from any folder). Controls named twice are written
// once, with the later value, as applying them would leave it.
std::string sceneFileText(const Scene& scene);

}  // namespace stratova::cli
