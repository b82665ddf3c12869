// For every source pixel, the chamfer distance in pixels to the nearest transparent pixel.
#pragma once

#include <cstdint>

#include "core/frame_vector.h"
#include "core/source_view.h"

namespace stratova {

// 0 on transparent pixels (alpha below 0.5), the 8-connected chamfer distance (1 per straight step,
// sqrt(2) per diagonal one) elsewhere, kUnreachable where no transparent pixel exists. The image border
// is not transparent.
struct EdgeDistanceField {
  int32_t width = 0;
  int32_t height = 0;
  FrameVector<float> distances;  // row stride exactly `width`, every float written
};

inline constexpr float kUnreachable = 1.0e9f;
inline constexpr float kDiagonalStep = 1.4142135f;

// Two raster passes over the alpha channel of the source, read through its view.
EdgeDistanceField buildEdgeDistanceField(const SourceView& source);
// The same in two steps, so that the field's memory is known before its distances: a field of the
// source's size whose distances are not yet written, and the passes that write them.
EdgeDistanceField allocateEdgeDistanceField(const SourceView& source);
void computeEdgeDistances(const SourceView& source, EdgeDistanceField& field);
// The same for premultiplied float pixels (alpha the first float of each).
EdgeDistanceField buildEdgeDistanceField(const float* pixels, int32_t rowFloats, int32_t width,
                                         int32_t height);

}  // namespace stratova
