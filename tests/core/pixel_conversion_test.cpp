/*
 * Tests the round trip between host pixel buffers of three depths (8-bit, 16-bit and float, four
 * interleaved channels with channel 0 as alpha) and the internal FloatImage. HostImage builds a
 * padded, pre-filled host buffer and reads or writes single channels, so each test can fill an
 * input, pass its view to convertWorldToFloat or writeOutputWorld, and inspect the result value by
 * value. Output tests also cover compositing over an optional under image, which writeOutputWorld
 * uses only when the composite flag is set and the pointer is non-null. The last test checks that
 * alphaAtLeast on raw stored values agrees with comparing the converted floats.
 */
#include "core/pixel_conversion.h"

#include "core/source_view.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace stratova {
namespace {

// A host image of one depth with padded rows, as the host may hand it over.
template <typename Channel>
struct HostImage {
  int32_t width;
  int32_t height;
  // Bytes from one row start to the next, always larger than the pixel data because of the
  // padding.
  std::ptrdiff_t rowBytes;
  std::vector<unsigned char> bytes;

  // With the default padding of 12, a 3-pixel 8-bit row spans 3 * 4 + 12 = 24 bytes, so code that
  // steps rows by width alone lands in the wrong place. Every byte starts as 0xAB, so bytes left
  // unwritten stay distinguishable from written zeros.
  HostImage(int32_t w, int32_t h, int32_t padding = 12)
      : width(w), height(h), rowBytes(w * 4 * sizeof(Channel) + padding), bytes(rowBytes * h, 0xAB) {}
  ImageView view() { return {width, height, rowBytes, bytes.data()}; }
  // Channel c of pixel x sits at (4x + c) * sizeof(Channel) bytes into its row; memcpy reads it
  // without forming a Channel pointer into the byte buffer.
  Channel get(int32_t x, int32_t y, int c) const {
    Channel v;
    std::memcpy(&v, bytes.data() + y * rowBytes + (4 * x + c) * sizeof(Channel), sizeof(Channel));
    return v;
  }
  void set(int32_t x, int32_t y, int c, Channel v) {
    std::memcpy(bytes.data() + y * rowBytes + (4 * x + c) * sizeof(Channel), &v, sizeof(Channel));
  }
};

TEST(PixelConversion, FormatCodes) {
  // The host's values: the characters read "argb", "ae16" and "ae32" in memory.
  EXPECT_EQ(kPixelFormatArgb32, 1650946657u);
  EXPECT_EQ(kPixelFormatArgb64, 909206881u);
  EXPECT_EQ(kPixelFormatArgb128, 842229089u);
  EXPECT_EQ(pixelDepthOf(kPixelFormatArgb32), PixelDepth::Bits8);
  EXPECT_EQ(pixelDepthOf(kPixelFormatArgb64), PixelDepth::Bits16);
  EXPECT_EQ(pixelDepthOf(kPixelFormatArgb128), PixelDepth::Float32);
  EXPECT_EQ(pixelDepthOf(pixelFormatCode('y', 'u', 'v', 'a')), PixelDepth::Bits8)
      << "unknown codes are 8-bit";
}

// All four channels of pixel v hold v, so every 8-bit value is converted and written back.
TEST(PixelConversion, EightBitRoundTripsEveryValue) {
  HostImage<uint8_t> in(256, 1), out(256, 1);
  for (int v = 0; v < 256; ++v)
    for (int c = 0; c < 4; ++c) in.set(v, 0, c, static_cast<uint8_t>(v));
  const FloatImage f = convertWorldToFloat(in.view(), kPixelFormatArgb32);
  ASSERT_EQ(f.width, 256);
  // 256 pixels times 4 channels: the float image is packed, without the host's padding.
  ASSERT_EQ(f.rowFloats, 1024);
  EXPECT_EQ(f.pixel(255, 0)[0], 1.0f);
  EXPECT_EQ(f.pixel(1, 0)[2], 0.003921569f);
  // No under image and no compositing, so each stored byte must come back exactly as it went in.
  writeOutputWorld(f, 256, 1, out.view(), kPixelFormatArgb32, nullptr, false);
  for (int v = 0; v < 256; ++v)
    for (int c = 0; c < 4; ++c) ASSERT_EQ(out.get(v, 0, c), v) << "value " << v;
}

// Reinterprets the float's bits, so results are compared bit for bit rather than by value.
uint32_t bitsOf(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

float floatOf(uint32_t u) {
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}

// 8-bit values enter as v times the float nearest to 1/255, never as v / 255: the two differ in the
// last bit for some values (3 / 255 rounds to 0x3C40C0C1).
TEST(PixelConversion, EightBitInputMultipliesByTheReciprocal) {
  HostImage<uint8_t> in(256, 1);
  for (int v = 0; v < 256; ++v)
    for (int c = 0; c < 4; ++c) in.set(v, 0, c, static_cast<uint8_t>(v));
  const FloatImage f = convertWorldToFloat(in.view(), kPixelFormatArgb32);
  EXPECT_EQ(bitsOf(f.pixel(3, 0)[0]), 0x3C40C0C2u);
  // Exact equality with the product, for every value and channel, rules out division even where
  // most values agree.
  for (int v = 0; v < 256; ++v)
    for (int c = 0; c < 4; ++c) ASSERT_EQ(f.pixel(v, 0)[c], static_cast<float>(v) * 0.003921569f) << v;
}

// Stored values are value x scale + 0.5, truncated: halves go up (never to even), and a sum that rounds
// up to a whole number in single precision counts as that number.
TEST(PixelConversion, StoreRoundingAtTheDecidingValues) {
  // value goes into all four channels; expected is the stored integer every channel must hold.
  struct Case {
    uint32_t format;
    float value;
    int expected;
  };
  // 16-bit full scale is 32768, so 2^-16 scales to 0.5 and stores (0.5 + 0.5) truncated = 1.
  const Case cases[] = {
      {kPixelFormatArgb64, std::ldexp(1.0f, -16), 1},      // 0.5 + 0.5
      {kPixelFormatArgb64, 5 * std::ldexp(1.0f, -16), 3},  // 2.5 + 0.5
      {kPixelFormatArgb64, std::ldexp(1.0f, -17), 0},      // 0.25 + 0.5
      // 0.49999997 + 0.5 rounds to 1 in single precision.
      {kPixelFormatArgb64, std::nextafter(std::ldexp(1.0f, -16), 0.0f), 1},
      {kPixelFormatArgb32, 0.5f / 255.0f, 1},  // exactly 0.5 once scaled
      {kPixelFormatArgb32, 2.5f / 255.0f, 3},
      {kPixelFormatArgb32, 0.25f / 255.0f, 0},
      {kPixelFormatArgb32, floatOf(0x3B008080u), 1},  // 0.49999997 once scaled
  };
  for (const Case& c : cases) {
    // A fresh 1 x 1 image each time, so no case sees another's output.
    FloatImage cast = FloatImage::zeros(1, 1);
    for (float& channel : cast.pixels) channel = c.value;
    if (c.format == kPixelFormatArgb64) {
      HostImage<uint16_t> out(1, 1);
      writeOutputWorld(cast, 1, 1, out.view(), c.format, nullptr, false);
      for (int ch = 0; ch < 4; ++ch) EXPECT_EQ(out.get(0, 0, ch), c.expected) << "16-bit " << c.value;
    } else {
      HostImage<uint8_t> out(1, 1);
      writeOutputWorld(cast, 1, 1, out.view(), c.format, nullptr, false);
      for (int ch = 0; ch < 4; ++ch) EXPECT_EQ(out.get(0, 0, ch), c.expected) << "8-bit " << c.value;
    }
  }
}

TEST(PixelConversion, SixteenBitRoundTripsEveryValue) {
  // Values 0 to 32768 inclusive cover every level up to 16-bit full scale.
  const int32_t count = 32769;
  HostImage<uint16_t> in(count, 1), out(count, 1);
  for (int v = 0; v < count; ++v)
    for (int c = 0; c < 4; ++c) in.set(v, 0, c, static_cast<uint16_t>(v));
  const FloatImage f = convertWorldToFloat(in.view(), kPixelFormatArgb64);
  // 32768 converts to exactly 1.0, the 16-bit full scale.
  EXPECT_EQ(f.pixel(32768, 0)[1], 1.0f);
  writeOutputWorld(f, count, 1, out.view(), kPixelFormatArgb64, nullptr, false);
  for (int v = 0; v < count; ++v) ASSERT_EQ(out.get(v, 0, 3), v) << "value " << v;
}

TEST(PixelConversion, SixteenBitAboveFullScaleIsNotClamped) {
  HostImage<uint16_t> in(1, 1);
  in.set(0, 0, 0, 65535);
  // 65535 times 1/32768 gives 1.9999695; the conversion keeps it above 1.
  EXPECT_EQ(convertWorldToFloat(in.view(), kPixelFormatArgb64).pixels[0], 1.9999695f);
}

TEST(PixelConversion, FloatCopiesBitsUnchecked) {
  HostImage<float> in(2, 1);
  const float values[8] = {-0.25f, 7.5f, std::numeric_limits<float>::infinity(), 1e-30f, 0, 1, 2, 3};
  // Eight values fill the two pixels' channels in order; the last is then replaced by NaN.
  for (int i = 0; i < 8; ++i) in.set(i / 4, 0, i % 4, values[i]);
  in.set(1, 0, 3, std::numeric_limits<float>::quiet_NaN());
  const FloatImage f = convertWorldToFloat(in.view(), kPixelFormatArgb128);
  // Only the first seven are compared by value, as NaN never compares equal.
  for (int i = 0; i < 7; ++i) EXPECT_EQ(f.pixels[i], values[i]);
  EXPECT_TRUE(std::isnan(f.pixels[7]));
}

TEST(PixelConversion, StoreRoundsHalfUpAndClamps) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  FloatImage cast = FloatImage::zeros(2, 1);
  const float values[8] = {0.5f, -0.2f, nan, 1.7f, 0.25f, 1.0f, 0.99999f, 0.0f};
  std::memcpy(cast.pixels.data(), values, sizeof values);

  HostImage<uint8_t> out8(2, 1);
  writeOutputWorld(cast, 2, 1, out8.view(), kPixelFormatArgb32, nullptr, false);
  // 0.25 * 255 = 63.75, + 0.5 = 64.25, truncated to 64; 0.99999 * 255 + 0.5 reaches 255; -0.2 and
  // NaN store 0, and 1.7 clamps to 255.
  const int expect8[8] = {128, 0, 0, 255, 64, 255, 255, 0};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(out8.get(i / 4, 0, i % 4), expect8[i]) << i;

  HostImage<uint16_t> out16(2, 1);
  writeOutputWorld(cast, 2, 1, out16.view(), kPixelFormatArgb64, nullptr, false);
  // At scale 32768, 0.5 stores 16384 and 0.25 stores 8192; 0.99999 gives 32767.67 + 0.5, truncated
  // to 32768, the clamp ceiling 1.7 also reaches.
  const int expect16[8] = {16384, 0, 0, 32768, 8192, 32768, 32768, 0};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(out16.get(i / 4, 0, i % 4), expect16[i]) << i;

  HostImage<float> out32(2, 1);
  // Float output keeps negative, NaN and above-one values unchanged.
  writeOutputWorld(cast, 2, 1, out32.view(), kPixelFormatArgb128, nullptr, false);
  EXPECT_EQ(out32.get(0, 0, 1), -0.2f);
  EXPECT_TRUE(std::isnan(out32.get(0, 0, 2)));
  EXPECT_EQ(out32.get(0, 0, 3), 1.7f);
}

// Compositing in every depth: a transparent cast leaves the under pixel exactly, an opaque one hides it.
// The under image's rows are longer than the output's, so each image must be read by its own stride.
template <typename Channel>
void checkCompositing(uint32_t format, Channel underValue) {
  // The under image's 40 bytes of padding against the output's 12 give the two images different
  // strides.
  HostImage<Channel> under(3, 2, 40), out(3, 2);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x)
      for (int c = 0; c < 4; ++c)
        under.set(x, y, c, static_cast<Channel>(underValue - static_cast<Channel>(x + c + 4 * y)));
  // All pixels are fully transparent except (1, 1), whose alpha is 1.
  FloatImage cast = FloatImage::zeros(3, 2);
  float* opaque = cast.pixel(1, 1);
  opaque[0] = 1.0f;
  opaque[1] = 0.25f;
  // Fills the output with the cast alone first, so a pixel the composited pass leaves unwritten
  // would still show the cast rather than the under value.
  writeOutputWorld(cast, 3, 2, out.view(), format, nullptr, false);
  const ImageView underView = under.view();
  writeOutputWorld(cast, 3, 2, out.view(), format, &underView, true);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x)
      for (int c = 0; c < 4; ++c) {
        if (x == 1 && y == 1) continue;
        ASSERT_EQ(out.get(x, y, c), under.get(x, y, c)) << x << "," << y << "," << c;
      }
  // The opaque pixel must match the cast written with no under image at all.
  HostImage<Channel> alone(3, 2);
  writeOutputWorld(cast, 3, 2, alone.view(), format, nullptr, false);
  for (int c = 0; c < 4; ++c)
    EXPECT_EQ(out.get(1, 1, c), alone.get(1, 1, c)) << "opaque cast hides the under pixel";
}

TEST(PixelConversion, CompositingInEveryDepth) {
  checkCompositing<uint8_t>(kPixelFormatArgb32, 200);
  checkCompositing<uint16_t>(kPixelFormatArgb64, 30000);
  checkCompositing<float>(kPixelFormatArgb128, 0.8f);
}

// Each channel comes out as cast + under * (1 - alpha): with under 1.0 and alpha 1.5 that
// subtracts 0.5, so 0.6 becomes 0.1, stored as 0.1 * 255 + 0.5 = 26.
TEST(PixelConversion, CompositingWithAlphaAboveOneSubtractsTheUnder) {
  HostImage<uint8_t> under(1, 1), out(1, 1);
  for (int c = 0; c < 4; ++c) under.set(0, 0, c, 255);
  FloatImage cast = FloatImage::zeros(1, 1);
  const float values[4] = {1.5f, 1.2f, 0.3f, 0.6f};
  std::memcpy(cast.pixels.data(), values, sizeof values);
  const ImageView underView = under.view();
  writeOutputWorld(cast, 1, 1, out.view(), kPixelFormatArgb32, &underView, true);
  EXPECT_EQ(out.get(0, 0, 0), 255);  // 1.5 - 0.5 = 1.0
  EXPECT_EQ(out.get(0, 0, 1), 179);  // 1.2 - 0.5 = 0.7
  EXPECT_EQ(out.get(0, 0, 2), 0);    // -0.2 clamps to 0
  EXPECT_EQ(out.get(0, 0, 3), 26);   // 0.1
}

TEST(PixelConversion, UnderImageIsIgnoredWithoutComposite) {
  HostImage<uint8_t> under(2, 2), out(2, 2), alone(2, 2);
  FloatImage cast = FloatImage::zeros(2, 2);
  cast.pixels[1] = 0.5f;
  const ImageView underView = under.view();
  // An under image without the composite flag, and the flag without an under image, must both
  // match the plain write.
  writeOutputWorld(cast, 2, 2, out.view(), kPixelFormatArgb32, &underView, false);
  writeOutputWorld(cast, 2, 2, alone.view(), kPixelFormatArgb32, nullptr, true);
  HostImage<uint8_t> expected(2, 2);
  writeOutputWorld(cast, 2, 2, expected.view(), kPixelFormatArgb32, nullptr, false);
  for (int i = 0; i < 16; ++i) {
    // For i from 0 to 15: x = i / 4 % 2, y = i / 8, channel = i % 4.
    EXPECT_EQ(out.get(i / 4 % 2, i / 8, i % 4), expected.get(i / 4 % 2, i / 8, i % 4));
    EXPECT_EQ(alone.get(i / 4 % 2, i / 8, i % 4), expected.get(i / 4 % 2, i / 8, i % 4));
  }
}

TEST(PixelConversion, SmallerUnderImageCompositesOnlyWhereItHasPixels) {
  HostImage<uint8_t> under(1, 1), out(2, 2);
  for (int c = 0; c < 4; ++c) under.set(0, 0, c, 100);
  FloatImage cast = FloatImage::zeros(2, 2);
  const ImageView underView = under.view();
  // Only (0, 0) lies inside the 1 x 1 under image; elsewhere the transparent cast stores 0.
  writeOutputWorld(cast, 2, 2, out.view(), kPixelFormatArgb32, &underView, true);
  EXPECT_EQ(out.get(0, 0, 0), 100);
  EXPECT_EQ(out.get(1, 0, 0), 0);
  EXPECT_EQ(out.get(1, 1, 3), 0);
}

TEST(PixelConversion, EmptyImages) {
  EXPECT_TRUE(convertWorldToFloat(ImageView{0, 5, 0, nullptr}, kPixelFormatArgb32).empty());
  unsigned char pixel[4] = {9, 9, 9, 9};
  // Zero width gives no pixels even with a non-null row.
  EXPECT_TRUE(convertWorldToFloat(ImageView{0, 1, 4, pixel}, kPixelFormatArgb32).pixels.empty());
  FloatImage cast;
  writeOutputWorld(cast, 0, 0, ImageView{0, 0, 0, pixel}, kPixelFormatArgb32, nullptr, false);
  // The sentinel 9 shows no byte was touched.
  EXPECT_EQ(pixel[0], 9) << "a zero-sized output writes nothing";
}

// The alpha test on stored values gives, for every 8-bit and 16-bit value (above full scale too) and every
// level the casters use, what comparing the converted float gives; for floats, NaN counts only when asked.
TEST(SourceView, AlphaAtLeastComparesAsTheConvertedFloats) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Levels outside 0..1 and either side of 0.5 check the comparison on values that never appear as
  // stored integers.
  for (const float level : {0.49f, 0.5f, 0.0f, 1.0f, 1.5f}) {
    std::vector<unsigned char> bits8(256 * 4);
    for (int v = 0; v < 256; ++v) bits8[4 * v] = static_cast<unsigned char>(v);
    std::vector<uint16_t> bits16(65536 * 4);
    // Every 16-bit value, including those above full scale 32768, in channel 0 only.
    for (int v = 0; v < 65536; ++v) bits16[4 * v] = static_cast<uint16_t>(v);
    // Floats on each side of 0.49 and 0.5, plus NaN, a large negative and a value above 1.
    const std::vector<float> floats = {0.0f, 0.48999998f, 0.49f,    0.5f, 0.49999997f,
                                       1.0f, nan,         -2000.0f, 2.0f};
    std::vector<float> floatPixels(floats.size() * 4);
    for (size_t i = 0; i < floats.size(); ++i) floatPixels[4 * i] = floats[i];
    // Each stride is width times four channels times the channel size (4, 8 and 16 bytes per
    // pixel).
    const ImageView views[3] = {{256, 1, 256 * 4, bits8.data()},
                                {65536, 1, 65536 * 8, bits16.data()},
                                {static_cast<int32_t>(floats.size()), 1,
                                 static_cast<std::ptrdiff_t>(floats.size() * 16), floatPixels.data()}};
    const uint32_t formats[3] = {kPixelFormatArgb32, kPixelFormatArgb64, kPixelFormatArgb128};
    for (int i = 0; i < 3; ++i)
      for (const bool nanCounts : {false, true}) {
        const SourceView view = sourceViewOf(views[i], formats[i]);
        std::vector<uint8_t> out(static_cast<size_t>(view.width));
        // One flag per pixel of row 0.
        alphaAtLeast(view, 0, level, nanCounts, out.data());
        // Reads the same stored values back through the converted-float path, giving the reference
        // for each flag.
        withTexels(view, [&](const auto& texels) {
          for (int32_t x = 0; x < view.width; ++x) {
            const float alpha = texels.channel(texels.row(0), x, 0);
            ASSERT_EQ(out[x], (alpha >= level) || (nanCounts && std::isnan(alpha)))
                << "format " << formats[i] << ", value " << x << ", level " << level;
          }
        });
      }
  }
}

}  // namespace
}  // namespace stratova
