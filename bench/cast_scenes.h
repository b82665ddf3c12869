// The benchmark scenes: a frame's cast inputs built through the slice generator from a sample source.
#pragma once

#include <string>

#include "core/edge_distance_field.h"
#include "core/slice_generator.h"
#include "examples/cast_scene.h"
#include "examples/sample_sources.h"

namespace stratova::bench {

// A named benchmark scene.
struct CastScene : samples::CastScene {
  std::string name;
};

// A composition of width x height seen by its default camera, the source filling `layer` pixels square.
inline CastScene makeScene(std::string name, int32_t width, int32_t height, FloatImage source, float layerW,
                           float layerH, const RenderSettings& settings) {
  CastScene scene;
  scene.name = std::move(name);
  scene.source = std::move(source);
  scene.width = width;
  scene.height = height;
  scene.camera = defaultCamera(width, height);
  if (bevelFieldWanted(settings))
    scene.field = buildEdgeDistanceField(scene.source.pixels.data(), scene.source.rowFloats,
                                         scene.source.width, scene.source.height);
  generateCloneInstances(scene.camera.camPos, scene.camera.vFwd, settings,
                         {layerW, layerH, scene.source.width, scene.source.height, width, height},
                         scene.instances);
  return scene;
}

inline CastScene defaultStack() {
  return makeScene("default_1920x1080_64", 1920, 1080, samples::logoWithHoles(1024, 1024), 1024, 1024, {});
}

inline CastScene turnedBevel() {
  RenderSettings s;
  s.rotationY = 60.0f;
  s.bevelWidth = 0.05f;
  s.bevelDepth = 40.0f;
  return makeScene("turned60_bevel_1920x1080_64", 1920, 1080, samples::logoWithHoles(1024, 1024), 1024, 1024,
                   s);
}

// A card filling the frame, 256 slices deep, seen at a grazing angle.
inline CastScene grazingFullFrame(float opacity) {
  RenderSettings s;
  s.rotationY = 80.0f;
  s.depth = 2560.0f;
  s.sliceCount = 10.0f;  // 256 slices
  s.scaleX = 4.0f;
  s.opacity = opacity;
  return makeScene(opacity < 1.0f ? "grazing_translucent60_1920x1080_256" : "grazing_opaque_1920x1080_256",
                   1920, 1080, samples::letterBlocks(1024, 576), 1920, 1080, s);
}

inline CastScene uhd256() {
  RenderSettings s;
  s.depth = 1280.0f;
  s.sliceCount = 20.0f;  // 256 slices
  s.rotationY = 25.0f;
  s.rotationX = -15.0f;
  return makeScene("uhd_3840x2160_256", 3840, 2160, samples::logoWithHoles(1024, 1024), 2048, 2048, s);
}

// The looks of look_bench as cast scenes: 256 slices of the 1024 x 1024 logo turned 35 degrees in a 1080p
// frame, with one look's controls set.
inline CastScene look(std::string name, void (*set)(RenderSettings&)) {
  RenderSettings s;
  s.rotationY = 35.0f;
  s.sliceMode = SLICE_MODE_KEEP_COUNT;
  s.sliceCount = 256.0f;
  set(s);
  return makeScene("look_" + name + "_1920x1080_256", 1920, 1080, samples::logoWithHoles(1024, 1024), 1024,
                   1024, s);
}

}  // namespace stratova::bench
