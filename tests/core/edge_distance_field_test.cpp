#include "core/edge_distance_field.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/float_image.h"

namespace stratova {
namespace {

// A source drawn as text: '.' transparent (alpha 0), '#' opaque (alpha 1), 'h' alpha exactly 0.5,
// 'n' a NaN alpha.
FloatImage alphaImage(const std::vector<std::string>& rows) {
  FloatImage image =
      FloatImage::zeros(static_cast<int32_t>(rows[0].size()), static_cast<int32_t>(rows.size()));
  for (int32_t y = 0; y < image.height; ++y)
    for (int32_t x = 0; x < image.width; ++x) {
      const char c = rows[y][x];
      image.pixel(x, y)[0] = c == '.'   ? 0.0f
                             : c == 'h' ? 0.5f
                             : c == 'n' ? std::numeric_limits<float>::quiet_NaN()
                                        : 1.0f;
    }
  return image;
}

EdgeDistanceField build(const FloatImage& image) {
  return buildEdgeDistanceField(image.pixels.data(), image.rowFloats, image.width, image.height);
}

TEST(EdgeDistanceField, ChamferValuesAroundOneTransparentPixel) {
  const FloatImage image = alphaImage({"#####", "#####", "##.##", "#####", "#####"});
  const EdgeDistanceField f = build(image);
  ASSERT_EQ(f.width, 5);
  ASSERT_EQ(f.height, 5);
  // Every cell, so that each of the four diagonal steps is needed somewhere: (1, 1) and (3, 3) take the
  // diagonals of the forward pass and the backward pass towards the hole's upper left and lower right,
  // (3, 1) and (1, 3) the other two.
  const float d = 1.4142135f, k = 2.4142137f, c = 2.828427f;
  const float expected[5][5] = {
      {c, k, 2.0f, k, c}, {k, d, 1.0f, d, k}, {2.0f, 1.0f, 0.0f, 1.0f, 2.0f},
      {k, d, 1.0f, d, k}, {c, k, 2.0f, k, c},
  };
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 5; ++x)
      EXPECT_EQ(f.distances[y * 5 + x], expected[y][x]) << "(" << x << ", " << y << ")";
}

// The field reads the alpha of each row from the image's own row length, not from its width.
TEST(EdgeDistanceField, ReadsRowsByTheirStride) {
  const FloatImage image = alphaImage({"###", "#.#", "###"});
  std::vector<float> padded(3 * 20, 0.0f);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) padded[y * 20 + 4 * x] = image.pixel(x, y)[0];
  const EdgeDistanceField f = buildEdgeDistanceField(padded.data(), 20, 3, 3);
  const EdgeDistanceField packed = build(image);
  EXPECT_EQ(f.distances, packed.distances);
  EXPECT_EQ(f.distances[4], 0.0f);
}

TEST(EdgeDistanceField, WholeImagesAndTheBorder) {
  const EdgeDistanceField opaque = build(alphaImage({"###", "#h#"}));
  for (float d : opaque.distances)
    EXPECT_EQ(d, kUnreachable) << "no transparent pixel, and the border does not count";

  const EdgeDistanceField clear = build(alphaImage({"...", "..."}));
  for (float d : clear.distances) EXPECT_EQ(d, 0.0f);

  // Alpha exactly 0.5 and NaN alpha are opaque; the shape touches the border.
  const EdgeDistanceField edge = build(alphaImage({"hn#.", "###."}));
  const float expected[] = {3.0f, 2.0f, 1.0f, 0.0f, 3.0f, 2.0f, 1.0f, 0.0f};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(edge.distances[i], expected[i]) << i;
}

TEST(EdgeDistanceField, OnePixelWideSourceUsesVerticalSteps) {
  const EdgeDistanceField f = build(alphaImage({"#", "#", "#", ".", "#"}));
  const float expected[] = {3.0f, 2.0f, 1.0f, 0.0f, 1.0f};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(f.distances[i], expected[i]) << i;
}

TEST(EdgeDistanceField, EmptySourceGivesEmptyField) {
  const EdgeDistanceField f = buildEdgeDistanceField(nullptr, 0, 0, 7);
  EXPECT_EQ(f.width, 0);
  EXPECT_TRUE(f.distances.empty());
}

TEST(EdgeDistanceField, FarPixelsReachTheOnlyHole) {
  // No cut-off radius: a 1 x 300 strip measures 299 steps to its one hole.
  std::string row(300, '#');
  row[0] = '.';
  const EdgeDistanceField f = build(alphaImage({row}));
  EXPECT_EQ(f.distances[299], 299.0f);
}


// The two raster passes pixel by pixel, each neighbour taken in turn as it was first written, to compare
// the field with bit for bit.
std::vector<float> pixelByPixel(const FloatImage& image) {
  const int32_t w = image.width, h = image.height;
  std::vector<float> d(static_cast<size_t>(w) * h);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) d[y * w + x] = image.pixel(x, y)[0] < 0.5f ? 0.0f : kUnreachable;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      float& v = d[y * w + x];
      if (v == 0.0f) continue;
      if (x > 0) v = std::min(v, d[y * w + x - 1] + 1.0f);
      if (y > 0) v = std::min(v, d[(y - 1) * w + x] + 1.0f);
      if (x > 0 && y > 0) v = std::min(v, d[(y - 1) * w + x - 1] + kDiagonalStep);
      if (x < w - 1 && y > 0) v = std::min(v, d[(y - 1) * w + x + 1] + kDiagonalStep);
    }
  for (int32_t y = h - 1; y >= 0; --y)
    for (int32_t x = w - 1; x >= 0; --x) {
      float& v = d[y * w + x];
      if (v == 0.0f) continue;
      if (x < w - 1) v = std::min(v, d[y * w + x + 1] + 1.0f);
      if (y < h - 1) v = std::min(v, d[(y + 1) * w + x] + 1.0f);
      if (x < w - 1 && y < h - 1) v = std::min(v, d[(y + 1) * w + x + 1] + kDiagonalStep);
      if (x > 0 && y < h - 1) v = std::min(v, d[(y + 1) * w + x - 1] + kDiagonalStep);
    }
  return d;
}

// Random sources of widths around the sixteen pixels the row carry checks at once, sparse and dense holes,
// and far distances whose sums round: the field equals the passes taken pixel by pixel, bit for bit.
TEST(EdgeDistanceField, EqualsThePassesTakenPixelByPixel) {
  std::mt19937 rng(5);
  for (const int32_t width : {1, 2, 3, 15, 16, 17, 31, 33, 64, 300})
    for (const double holes : {0.0, 0.0005, 0.02, 0.5}) {
      const int32_t height = width == 300 ? 200 : 1 + static_cast<int32_t>(rng() % 40);
      FloatImage image = FloatImage::zeros(width, height);
      std::bernoulli_distribution hole(holes);
      for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) image.pixel(x, y)[0] = hole(rng) ? 0.25f : 0.75f;
      const std::vector<float> expected = pixelByPixel(image);
      const EdgeDistanceField field = build(image);
      ASSERT_EQ(field.distances.size(), expected.size());
      EXPECT_EQ(std::memcmp(field.distances.data(), expected.data(), expected.size() * sizeof(float)), 0)
          << width << " x " << height << ", holes " << holes;
    }
}

}  // namespace
}  // namespace stratova
