// Inset ranks against the whole edge distance field: for every pixel, the number of the frame's insets its
// distance reaches, with the field made in bands and margins as with the field of the whole source.
#include "core/inset_ranks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "core/edge_distance_field.h"
#include "core/float_image.h"

namespace stratova {
namespace {

// Slices carrying the given insets.
CloneInstanceList slicesWithInsets(const std::vector<float>& insets) {
  CloneInstanceList slices(insets.size());
  for (size_t i = 0; i < insets.size(); ++i) slices[i].insetPx = insets[i];
  return slices;
}

// An opaque source with holes scattered at random, and a large opaque block whose inner distances run far.
FloatImage holedSource(int32_t width, int32_t height, double holes, uint32_t seed) {
  std::mt19937 rng(seed);
  std::bernoulli_distribution hole(holes);
  FloatImage image = FloatImage::zeros(width, height);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x)
      image.pixel(x, y)[0] = (x < width / 2 || y > height / 2) && hole(rng) ? 0.0f : 1.0f;
  return image;
}

TEST(InsetRanks, EqualTheRanksOfTheWholeField) {
  struct Case {
    int32_t width, height;
    double holes;
    std::vector<float> insets;
  };
  const Case cases[] = {
      {40, 300, 0.01, {1.0f, 1.4142135f, 2.4142137f, 5.0f}},  // insets equal to chamfer values
      {64, 500, 0.002, {0.5f, 3.0f, 3.0f, 7.25f, 12.0f}},     // a repeated inset
      {7, 260, 0.05, {2.0f}},
      {120, 1000, 0.0005, {4.0f, 9.0f, 20.0f}},    // bands of distances far beyond the insets
      {33, 400, 0.0, {6.0f}},                      // no hole: every distance unreachable
      {50, 600, 0.03, {0.0f, -1.0f, 1.5f, 2.5f}},  // insets that are no test
  };
  uint32_t seed = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height << ", holes " << c.holes);
    const FloatImage image = holedSource(c.width, c.height, c.holes, seed++);
    const SourceView view = sourceViewOf(image);
    const CloneInstanceList slices = slicesWithInsets(c.insets);
    InsetRanks ranks(view, slices);
    ASSERT_TRUE(ranks.usable());
    for (int32_t w = InsetRanks::kWorkers; w-- > 0;) ranks.computeWorker(w);
    const EdgeDistanceField field = buildEdgeDistanceField(view);
    for (const float inset : c.insets) {
      const uint8_t rank = ranks.rankOf(inset);
      EXPECT_EQ(rank == 0, !(inset > 0.0f)) << "inset " << inset;
      if (rank == 0) continue;
      for (size_t p = 0; p < field.distances.size(); ++p)
        ASSERT_EQ(rank > ranks.data()[p], inset > field.distances[p])
            << "inset " << inset << ", pixel " << p % c.width << ", " << p / c.width << ", distance "
            << field.distances[p];
    }
  }
}

TEST(InsetRanks, NotUsableWhereTheyDoNotFitOrDoNotPay) {
  const FloatImage tall = holedSource(20, 400, 0.01, 9);
  std::vector<float> many(256);
  for (size_t i = 0; i < many.size(); ++i) many[i] = 0.01f * static_cast<float>(i + 1);
  EXPECT_FALSE(InsetRanks(sourceViewOf(tall), slicesWithInsets(many)).usable());  // 256 distinct insets
  many.pop_back();
  EXPECT_TRUE(InsetRanks(sourceViewOf(tall), slicesWithInsets(many)).usable());
  // Margins of a deep inset would cover most of the rows.
  EXPECT_FALSE(InsetRanks(sourceViewOf(tall), slicesWithInsets({40.0f})).usable());
  EXPECT_FALSE(InsetRanks(sourceViewOf(tall), slicesWithInsets({0.0f})).usable());  // no test at all
  EXPECT_FALSE(InsetRanks(SourceView{}, slicesWithInsets({1.0f})).usable());
}

}  // namespace
}  // namespace stratova
