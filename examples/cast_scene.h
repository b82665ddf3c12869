// A frame to cast that owns everything its cast inputs point at: the source, its bevel field, the slices,
// the camera and the output size. Tests and benchmarks build their scenes as these.
#pragma once

#include "core/clone_instance.h"
#include "core/edge_distance_field.h"
#include "core/float_image.h"
#include "raycast/cast_inputs.h"

namespace stratova::samples {

struct CastScene {
  FloatImage source;
  EdgeDistanceField field;
  CloneInstanceList instances;
  CameraBasis camera;
  int32_t width = 0;
  int32_t height = 0;

  CastInputs inputs() const {
    return castInputsFor(camera, instances, source, field.distances, width, height);
  }
};

}  // namespace stratova::samples
