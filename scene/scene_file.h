// Scene files: JSON read with nlohmann-json (the format is described in docs/rendering.md).
#pragma once

#include <string>
#include <vector>

#include "scene/scene.h"

namespace stratova::cli {

// Reads a scene file. Paths in it are taken relative to the file's folder. Throws UsageError naming the
// file, line and column of the problem.
Scene readSceneFile(const std::string& path);
// The same with relative paths taken from `baseFolder` (a copy of a scene file read for its original).
Scene readSceneFile(const std::string& path, const std::string& baseFolder);
Scene parseScene(const std::string& text, const std::string& shownAs, const std::string& baseFolder);

// Refuses (UsageError) frames past the composition's last frame; `frames` is sorted and not empty.
void checkFramesInScene(const Scene& scene, const std::vector<long>& frames);

}  // namespace stratova::cli
