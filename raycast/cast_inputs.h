// What every ray caster (the literal reference, the fast CPU caster, the GPU kernel) reads to cast one
// frame into a cast buffer of width x height premultiplied A, R, G, B floats, rows packed.
#pragma once

#include <cstdint>

#include "core/clone_instance.h"
#include "core/float_image.h"
#include "core/frame_vector.h"
#include "core/render_settings.h"
#include "core/source_view.h"

namespace stratova {

struct CastInputs {
  CameraBasis camera;
  const CloneInstance* instances = nullptr;  // sorted farthest first
  int32_t instanceCount = 0;
  SourceView source;                 // the source's pixels, of any depth
  int32_t srcW = 0;                  // source.width
  int32_t srcH = 0;                  // source.height
  const float* distField = nullptr;  // EdgeDistanceField distances (stride srcW), or null without a bevel
  int32_t width = 0;                 // output size
  int32_t height = 0;
};

// Opacity at or above which the stack is cast opaque (nearest hit wins); below it hits are accumulated
// front to back and the walk stops once the accumulated alpha reaches it.
inline constexpr float kOpaqueAlpha = 0.999f;
// Rays miss nothing closer than this.
inline constexpr float kFarT = 1e30f;
// A ray misses a plane it runs along: |N . d| below this (N = U x V, d of unit length).
inline constexpr float kParallelDot = 1e-8f;
// A ray direction no longer than this before normalising looks along (0, 0, 1) instead.
inline constexpr float kShortestRay = 1e-8f;

// The inputs for casting `instances` of `source` (with its bevel field, or none) through `camera` into an
// output of width x height.
inline CastInputs castInputsFor(const CameraBasis& camera, const CloneInstanceList& instances,
                                const SourceView& source, const FrameVector<float>& distances, int32_t width,
                                int32_t height) {
  CastInputs in;
  in.camera = camera;
  in.instances = instances.data();
  in.instanceCount = static_cast<int32_t>(instances.size());
  in.source = source;
  in.srcW = source.width;
  in.srcH = source.height;
  in.distField = distances.empty() ? nullptr : distances.data();
  in.width = width;
  in.height = height;
  return in;
}

inline CastInputs castInputsFor(const CameraBasis& camera, const CloneInstanceList& instances,
                                const FloatImage& source, const FrameVector<float>& distances, int32_t width,
                                int32_t height) {
  return castInputsFor(camera, instances, sourceViewOf(source), distances, width, height);
}

}  // namespace stratova
