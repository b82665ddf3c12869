#include "core/edge_distance_field.h"

#include <gtest/gtest.h>

#include <limits>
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
  auto at = [&](int x, int y) { return f.distances[y * 5 + x]; };
  EXPECT_EQ(at(2, 2), 0.0f);
  EXPECT_EQ(at(1, 2), 1.0f);
  EXPECT_EQ(at(2, 3), 1.0f);
  EXPECT_EQ(at(1, 1), 1.4142135f);
  EXPECT_EQ(at(3, 3), 1.4142135f);
  EXPECT_EQ(at(0, 2), 2.0f);
  EXPECT_EQ(at(0, 1), 2.4142137f);
  EXPECT_EQ(at(4, 3), 2.4142137f);
  EXPECT_EQ(at(0, 0), 2.828427f);
  EXPECT_EQ(at(4, 4), 2.828427f);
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

}  // namespace
}  // namespace stratova
