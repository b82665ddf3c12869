#include "core/edge_distance_field.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "core/source_view.h"

namespace stratova {

namespace {

// row[x] = min(row[x], reference[x] + 1, reference[x - 1] + sqrt 2, reference[x + 1] + sqrt 2), the steps
// from the neighbouring row. A transparent pixel keeps its 0: every step adds to a value of 0 or more. The
// loop is simple enough for the compiler to vectorise.
void stepFromRow(float* row, const float* reference, int32_t width) {
  const auto step = [](float v, float straight, float diagonal) {
    return std::min(v, std::min(straight + 1.0f, diagonal + kDiagonalStep));
  };
  if (width == 1) {
    row[0] = std::min(row[0], reference[0] + 1.0f);
    return;
  }
  row[0] = step(row[0], reference[0], reference[1]);
  for (int32_t x = 1; x + 1 < width; ++x)
    row[x] = step(row[x], reference[x], std::min(reference[x - 1], reference[x + 1]));
  row[width - 1] = step(row[width - 1], reference[width - 1], reference[width - 2]);
}

// row[x] = min(row[x], row[x - step] + 1) for x in order (step 1: left to right; -1: right to left),
// skipping transparent pixels. Where no pixel gains on its neighbour, sixteen are checked at once: after
// the step from the neighbouring row most are already right.
void carryAlongRow(float* row, int32_t width, int32_t step) {
  const auto gains = [&](int32_t x) { return row[x - step] + 1.0f < row[x]; };
  const auto inside = [&](int32_t at) { return at >= 0 && at < width; };
  int32_t x = step > 0 ? 1 : width - 2;
  while (inside(x)) {
    // Checked in ascending order of address whichever the step, as vectors of floats.
    while (inside(x + 15 * step)) {
      const float* block = row + (step > 0 ? x : x - 15);
      bool any = false;
      for (int32_t j = 0; j < 16; ++j) any |= block[j - step] + 1.0f < block[j];
      if (any) break;
      x += 16 * step;
    }
    for (; inside(x) && !gains(x); x += step) {
    }
    for (; inside(x) && gains(x); x += step) row[x] = row[x - step] + 1.0f;
  }
}

}  // namespace

EdgeDistanceField buildEdgeDistanceField(const float* pixels, int32_t rowFloats, int32_t width,
                                         int32_t height) {
  return buildEdgeDistanceField(floatSourceView(pixels, rowFloats, width, height));
}

EdgeDistanceField buildEdgeDistanceField(const SourceView& source) {
  EdgeDistanceField field = allocateEdgeDistanceField(source);
  computeEdgeDistances(source, field);
  return field;
}

EdgeDistanceField allocateEdgeDistanceField(const SourceView& source) {
  EdgeDistanceField field;
  if (source.empty()) return field;
  field.width = source.width;
  field.height = source.height;
  field.distances.resize(static_cast<size_t>(source.width) * static_cast<size_t>(source.height));
  return field;
}

void computeEdgeDistances(const SourceView& source, EdgeDistanceField& field) {
  const int32_t width = field.width, height = field.height;
  if (field.distances.empty()) return;
  const size_t w = static_cast<size_t>(width);
  float* d = field.distances.data();

  // Seed: transparent pixels are 0; opaque ones (a NaN alpha included) start unreachable.
  std::vector<uint8_t> opaque(w);
  for (int32_t y = 0; y < height; ++y) {
    alphaAtLeast(source, y, 0.5f, true, opaque.data());
    float* row = d + y * w;
    for (int32_t x = 0; x < width; ++x) row[x] = opaque[x] ? kUnreachable : 0.0f;
  }

  // Forward pass: left, up, up-left and up-right neighbours, as this pass has left them; then the
  // backward pass: right, down, down-right and down-left neighbours. A pixel's new value is the least of
  // its own and its neighbours' plus their steps, which is the same float in any order of taking it: the
  // three neighbours of the row before are taken for the whole row first, then the one before it in the
  // row, in the pass's order.
  for (int32_t y = 0; y < height; ++y) {
    float* row = d + y * w;
    if (y > 0) stepFromRow(row, row - w, width);
    carryAlongRow(row, width, 1);
  }
  for (int32_t y = height - 1; y >= 0; --y) {
    float* row = d + y * w;
    if (y < height - 1) stepFromRow(row, row + w, width);
    carryAlongRow(row, width, -1);
  }
}

}  // namespace stratova
