// Rendered images on their way into files: the rounding of channels, and the table-driven 8-bit rows that
// must give the very bytes the float path gives.
#include "imageio/file_pixels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace stratova::cli {
namespace {

long lroundReference(float v, double fullScale) {
  const double c = std::isnan(v) ? 0.0 : std::clamp(static_cast<double>(v), 0.0, 1.0);
  return std::lround(c * fullScale);
}

// Exactly lround's rounding of the clamped value, at every half step of both scales and the floats beside
// it, and outside [0, 1].
TEST(FilePixels, QuantizingRoundsAsLroundDoes) {
  std::vector<float> values = {0.0f,
                               1.0f,
                               -0.0f,
                               -1.0f,
                               2.0f,
                               std::numeric_limits<float>::quiet_NaN(),
                               std::numeric_limits<float>::infinity(),
                               -std::numeric_limits<float>::infinity(),
                               std::numeric_limits<float>::denorm_min()};
  for (const double scale : {255.0, 65535.0})
    for (int k = 0; k < 256; ++k) {
      const float half = static_cast<float>((k * (scale / 255.0) + 0.5) / scale);
      values.insert(values.end(), {half, std::nextafter(half, 0.0f), std::nextafter(half, 1.0f)});
    }
  for (const float v : values)
    for (const double scale : {255.0, 65535.0})
      EXPECT_EQ(quantizeChannel(v, scale), lroundReference(v, scale)) << v << " at " << scale;
}

// Every alpha byte with every colour byte, straight and premultiplied: the table rows equal the floats
// quantized.
TEST(FilePixels, EightBitRowsEqualTheFloatPath) {
  hostsim::HostImage image(256, 256, hostsim::BitDepth::Eight);
  for (int a = 0; a < 256; ++a) {
    unsigned char* row = image.row(a);
    for (int c = 0; c < 256; ++c) {
      unsigned char* p = row + 4 * c;
      p[0] = static_cast<unsigned char>(a);
      p[1] = static_cast<unsigned char>(c);
      p[2] = static_cast<unsigned char>(255 - c);
      p[3] = static_cast<unsigned char>((c * 7) & 255);
    }
  }
  for (const bool premultiplied : {false, true}) {
    SCOPED_TRACE(premultiplied ? "premultiplied" : "straight");
    ImageRows rows = fileRowsOf(image, premultiplied);
    ASSERT_TRUE(rows.fill8);
    ImageRows floatsOnly = rows;
    floatsOnly.fill8 = nullptr;
    std::vector<float> scratch;
    std::vector<unsigned char> table(256 * 4), floats(256 * 4);
    for (int y = 0; y < 256; ++y) {
      quantizedRow(rows, y, 8, scratch, table.data());
      quantizedRow(floatsOnly, y, 8, scratch, floats.data());
      ASSERT_EQ(table, floats) << "alpha " << y;
    }
  }
}

}  // namespace
}  // namespace stratova::cli
