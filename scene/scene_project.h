// A scene set up on the simulated host: the composition, the source and effect layers, the camera, and
// the effect applied with its controls and keyframes.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "hostsim/host.h"
#include "imageio/frame_range.h"
#include "scene/scene.h"
#include "scene/scene_file.h"
#include "scene/source_frames.h"

namespace stratova::cli {

struct SceneSetup {
  hostsim::Composition* comp = nullptr;
  hostsim::EffectInstance* effect = nullptr;
  // The source's numbered frames, loaded as they are rendered; null for a still or no source.
  std::shared_ptr<SourceFrames> sourceFrames;
};

// The simulated host with the module at `modulePath` loaded; a module that cannot be loaded is a RenderError.
std::unique_ptr<hostsim::SimulatedHost> loadHost(const std::string& modulePath);

// Applies the effect to the layer; a parameter setup that fails, or leaves the parameters inconsistent, is a
// RenderError with the reason.
hostsim::EffectInstance& applyTheEffect(hostsim::SimulatedHost& host, hostsim::Layer& layer);

// The project's depth for --bpc's 8, 16 or 32; throws UsageError for any other.
hostsim::BitDepth frameDepthOf(int bitsPerChannel);

// A camera layer's layer-to-world transform from its rows (x axis, y axis, z axis, position), 12 numbers.
A_Matrix4 cameraMatrixOfRows(const std::array<double, 12>& rows);

// Reads the scene's files, builds the project, sends global setup and applies the effect. With numbered
// names (not for a still) a source whose file name has a run of '#' is numbered, unless the scene takes
// its name as written (sourceStill), and takes its size from the file of `firstFrame`. Throws UsageError for
// bad input (an unknown control names the nearest valid one, an image file that decoded would exceed
// `memoryLimit` bytes is a MemoryLimitError), RenderError when the module fails.
SceneSetup setUpScene(hostsim::SimulatedHost& host, const Scene& scene, long firstFrame,
                      uint64_t memoryLimit = UINT64_MAX, FrameNaming naming = FrameNaming::Numbered);

}  // namespace stratova::cli
