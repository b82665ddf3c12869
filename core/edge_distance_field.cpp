#include "core/edge_distance_field.h"

#include <algorithm>
#include <cstddef>

#include "core/source_view.h"

namespace stratova {

EdgeDistanceField buildEdgeDistanceField(const float* pixels, int32_t rowFloats, int32_t width,
                                         int32_t height) {
  return buildEdgeDistanceField(floatSourceView(pixels, rowFloats, width, height));
}

EdgeDistanceField buildEdgeDistanceField(const SourceView& source) {
  EdgeDistanceField field;
  const int32_t width = source.width, height = source.height;
  if (source.empty()) return field;
  field.width = width;
  field.height = height;
  const size_t w = static_cast<size_t>(width);
  field.distances.resize(w * static_cast<size_t>(height));
  float* d = field.distances.data();

  // Seed: transparent pixels are 0; opaque ones (a NaN alpha included) start unreachable.
  withTexels(source, [&](const auto& texels) {
    for (int32_t y = 0; y < height; ++y) {
      const unsigned char* row = texels.row(y);
      for (int32_t x = 0; x < width; ++x)
        d[y * w + x] = texels.channel(row, x, 0) < 0.5f ? 0.0f : kUnreachable;
    }
  });

  // Forward pass: left, up, up-left and up-right neighbours, as this pass has left them.
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      float& v = d[y * w + x];
      if (v == 0.0f) continue;
      if (x > 0) v = std::min(v, d[y * w + x - 1] + 1.0f);
      if (y > 0) {
        const float* up = d + (y - 1) * w;
        v = std::min(v, up[x] + 1.0f);
        if (x > 0) v = std::min(v, up[x - 1] + kDiagonalStep);
        if (x < width - 1) v = std::min(v, up[x + 1] + kDiagonalStep);
      }
    }
  }

  // Backward pass: right, down, down-right and down-left neighbours.
  for (int32_t y = height - 1; y >= 0; --y) {
    for (int32_t x = width - 1; x >= 0; --x) {
      float& v = d[y * w + x];
      if (v == 0.0f) continue;
      if (x < width - 1) v = std::min(v, d[y * w + x + 1] + 1.0f);
      if (y < height - 1) {
        const float* down = d + (y + 1) * w;
        v = std::min(v, down[x] + 1.0f);
        if (x < width - 1) v = std::min(v, down[x + 1] + kDiagonalStep);
        if (x > 0) v = std::min(v, down[x - 1] + kDiagonalStep);
      }
    }
  }
  return field;
}

}  // namespace stratova
