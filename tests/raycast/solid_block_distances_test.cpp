// The block distance map against a brute-force search, on small sources of every shape.
#include "raycast/solid_block_distances.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>

#include "core/float_image.h"

namespace stratova {
namespace {

// Whether block (x, y), the sample with top-left tap (x, y), has a tap of alpha 0.49 or more.
bool blockMayBeSolid(const FloatImage& image, int32_t x, int32_t y) {
  // A block covers the taps at columns x and x+1 and rows y and y+1. These are clamped to the last
  // column and row, so a block on the right or bottom edge reads fewer taps and a 1 x 1 image has
  // a single one-tap block. The float at offset 4 * x in a row is the alpha, as pixels[0] is used
  // below.
  for (int32_t ty = y; ty <= std::min(y + 1, image.height - 1); ++ty)
    for (int32_t tx = x; tx <= std::min(x + 1, image.width - 1); ++tx)
      if (image.pixels[static_cast<size_t>(ty) * image.rowFloats + 4 * static_cast<size_t>(tx)] >= 0.49f)
        return true;
  return false;
}

// Chebyshev distance from block (x, y) to the nearest block that may be solid, capped at 255. For
// example, block (3, 1) against a solid block at (0, 0) gives max(3, 1) = 3, and an image with no
// solid block gives 255 everywhere.
int32_t bruteForceDistance(const FloatImage& image, int32_t x, int32_t y) {
  int32_t best = 255;
  for (int32_t by = 0; by < image.height; ++by)
    for (int32_t bx = 0; bx < image.width; ++bx)
      if (blockMayBeSolid(image, bx, by)) best = std::min(best, std::max(std::abs(bx - x), std::abs(by - y)));
  return best;
}

void expectBruteForceDistances(const FloatImage& image) {
  // The map is built from the raw pixel pointer, the row stride in floats, and the size in pixels,
  // the same layout the brute force reads through FloatImage.
  const SolidBlockDistances distances(image.pixels.data(), image.rowFloats, image.width, image.height);
  for (int32_t y = 0; y < image.height; ++y)
    for (int32_t x = 0; x < image.width; ++x)
      ASSERT_EQ(distances.at(x, y), bruteForceDistance(image, x, y))
          << "block " << x << "," << y << " of " << image.width << " x " << image.height;
}

TEST(SolidBlockDistances, EqualTheNearestSolidBlockByBruteForce) {
  std::mt19937 rng(5);
  // Sizes of one row or one column, and odd sizes, put blocks at the clamped edges where a block
  // has fewer than four taps.
  const int32_t sizes[][2] = {{1, 1}, {1, 9}, {9, 1}, {2, 2}, {17, 5}, {23, 31}, {40, 40}, {70, 9}};
  for (const auto& size : sizes)
    for (const float density : {0.0f, 0.02f, 0.3f}) {
      // Each float is set, not only the alpha; 0.49 and 0.489 sit just either side of the 0.49
      // threshold, and density 0 leaves no solid block, so every expected distance is the
      // saturated 255.
      FloatImage image = FloatImage::zeros(size[0], size[1]);
      for (float& a : image.pixels)
        a = std::uniform_real_distribution<float>(0.0f, 1.0f)(rng) < density ? 0.49f : 0.489f;
      expectBruteForceDistances(image);
    }
}

TEST(SolidBlockDistances, SaturateFarFromAnySolidPixel) {
  // One solid pixel at (0, 0) in a 300 x 2 image. Block (254, 1) is max(254, 1) = 254 away, while
  // (255, 0) and (299, 1) both read 255 because the distance stops at 255, even though the true
  // distance to (299, 1) is 299.
  FloatImage image = FloatImage::zeros(300, 2);
  image.pixels[0] = 1.0f;  // alpha of pixel (0, 0)
  const SolidBlockDistances distances(image.pixels.data(), image.rowFloats, image.width, image.height);
  EXPECT_EQ(distances.at(0, 0), 0);
  EXPECT_EQ(distances.at(0, 1), 1);
  EXPECT_EQ(distances.at(1, 0), 1);
  EXPECT_EQ(distances.at(254, 1), 254);
  EXPECT_EQ(distances.at(255, 0), 255);
  EXPECT_EQ(distances.at(299, 1), 255);
}

}  // namespace
}  // namespace stratova
