// The rectangle look-up of possibly solid pixels: never a no where a pixel may be solid, and a no far from
// every solid pixel.
#include "raycast/solid_pixel_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "core/float_image.h"

namespace stratova {
namespace {

// Inclusive bounds, clamped to the image before scanning, so a rectangle wholly outside the image
// scans nothing and answers false.
bool bruteForceAnySolid(const FloatImage& image, int64_t x0, int64_t x1, int64_t y0, int64_t y1) {
  for (int64_t y = std::max<int64_t>(y0, 0); y <= std::min<int64_t>(y1, image.height - 1); ++y)
    for (int64_t x = std::max<int64_t>(x0, 0); x <= std::min<int64_t>(x1, image.width - 1); ++x)
      if (mayBeSolid(image.pixels[static_cast<size_t>(y) * image.rowFloats + 4 * static_cast<size_t>(x)]))
        return true;
  return false;
}

// The check is one-sided: the table may answer yes where nothing is solid, but must answer yes
// wherever the brute force finds a pixel that may be solid.
TEST(SolidPixelTable, NeverMissesAPixelThatMayBeSolid) {
  std::mt19937 rng(11);
  const int32_t sizes[][2] = {{1, 1}, {1, 7}, {7, 1}, {2, 3}, {17, 5}, {33, 29}};
  for (const auto& size : sizes)
    for (const float density : {0.0f, 0.01f, 0.2f}) {
      FloatImage image = FloatImage::zeros(size[0], size[1]);
      for (float& a : image.pixels)
        a = std::uniform_real_distribution<float>(0.0f, 1.0f)(rng) < density ? 0.49f : 0.489f;
      // The table is built from a distance map over the same pixels, so both must be constructed
      // from the same image.
      const SolidBlockDistances blocks(image.pixels.data(), image.rowFloats, image.width, image.height);
      const SolidPixelTable table(blocks);
      // Corners range three pixels beyond each edge, so rectangles can lie partly or wholly
      // outside the image and exercise the clamping.
      std::uniform_int_distribution<int64_t> column(-3, image.width + 2), row(-3, image.height + 2);
      for (int i = 0; i < 2000; ++i) {
        int64_t x0 = column(rng), x1 = column(rng), y0 = row(rng), y1 = row(rng);
        // Corners are drawn independently; swapping keeps x0 <= x1 and y0 <= y1, as anySolid and
        // the brute force both take ordered inclusive bounds.
        if (x0 > x1) std::swap(x0, x1);
        if (y0 > y1) std::swap(y0, y1);
        // Rectangles with nothing solid are skipped, since a yes there is allowed.
        if (!bruteForceAnySolid(image, x0, x1, y0, y1)) continue;
        ASSERT_TRUE(table.anySolid(x0, x1, y0, y1))
            << x0 << ".." << x1 << " x " << y0 << ".." << y1 << " of " << size[0] << " x " << size[1];
      }
    }
}

TEST(SolidPixelTable, AnswersNoAwayFromTheSolidPixels) {
  FloatImage image = FloatImage::zeros(64, 48);
  // The only solid pixel, with alpha at offset 0 of pixel (30, 20).
  image.pixels[(static_cast<size_t>(20) * image.width + 30) * 4] = 1.0f;  // alpha of pixel (30, 20)
  const SolidBlockDistances blocks(image.pixels.data(), image.rowFloats, image.width, image.height);
  const SolidPixelTable table(blocks);
  // A one-pixel rectangle on the solid pixel and the whole image must both answer yes.
  EXPECT_TRUE(table.anySolid(30, 30, 20, 20));
  EXPECT_TRUE(table.anySolid(0, 63, 0, 47));
  // These four rectangles end three or more pixels short of the solid pixel on one side. They pin
  // how close the table's no may come: columns 0 to 27, columns 33 onwards and rows 24 onwards.
  EXPECT_FALSE(table.anySolid(0, 27, 0, 47));   // columns left of it, bins included
  EXPECT_FALSE(table.anySolid(33, 63, 0, 47));  // right of it
  EXPECT_FALSE(table.anySolid(0, 63, 24, 47));  // below it
  // A rectangle spilling past the left and right edges and below the last row still answers no
  // when its in-image part holds nothing solid.
  EXPECT_FALSE(table.anySolid(-5, 100, 40, 60));
  EXPECT_FALSE(table.anySolid(70, 80, 0, 47));  // outside the image
}

}  // namespace
}  // namespace stratova
