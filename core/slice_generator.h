// Places the source layer as a card in composition space and extrudes it into a stack of slices.
#pragma once

#include <cstdint>

#include "core/clone_instance.h"
#include "core/render_settings.h"

namespace stratova {

inline constexpr int32_t kMaxSlices = 256;

// The sizes the generator works from: the source layer at full resolution in composition pixels, the
// source image that is cast (and its distance field), and the composition.
struct SliceSizes {
  float layerW = 0.0f;
  float layerH = 0.0f;
  int32_t srcW = 0;
  int32_t srcH = 0;
  int32_t compW = 0;
  int32_t compH = 0;
};

// Empties `instances` and fills it with the frame's slices (1 to 256), sorted by view depth, farthest
// first. Only camPos and vFwd of the camera matter here; compositeOnOriginal is not read.
void generateCloneInstances(Vec3 camPos, Vec3 vFwd, const RenderSettings& settings, const SliceSizes& sizes,
                            CloneInstanceList& instances);

// The number of slices the settings ask for (the count the generator produces).
int32_t sliceCountFor(const RenderSettings& settings);

}  // namespace stratova
