// OpenEXR files as other programs write them, read in their own pixel types: float channels bit for bit
// (into the render's float image too), half channels exactly, unsigned integers as their values; luminance,
// missing channels, data windows off the origin, tiles and bands of rows; NaN, infinities and files with
// no channel to show refused with the reason; and what reading takes counted from the channels the file
// really holds.
#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfOutputFile.h>
#include <ImfRgbaFile.h>
#include <ImfTiledOutputFile.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "imageio/file_pixels.h"
#include "imageio/image_files.h"
#include "imageio/image_memory.h"
#include "imageio/tool_errors.h"
#include "tests/imageio/test_folder.h"

namespace stratova::cli {
namespace {

namespace fs = std::filesystem;

struct Channel {
  const char* name;
  Imf::PixelType type;
  std::vector<double> values;  // one a pixel, row by row, stored in the channel's type
};

// What a channel of `type` holds of the value v, as a float.
float heldAs(Imf::PixelType type, double v) {
  if (type == Imf::HALF) return float(half(static_cast<float>(v)));
  if (type == Imf::UINT) return static_cast<float>(static_cast<uint32_t>(v));
  return static_cast<float>(v);
}

// Writes the channels over `window` with the OpenEXR library, in scan lines or in 16 x 16 tiles.
void writeExrFile(const std::string& path, const Imath::Box2i& window, const std::vector<Channel>& channels,
                  bool tiled = false) {
  Imf::Header header(window, window);
  if (tiled) header.setTileDescription(Imf::TileDescription(16, 16));
  Imf::FrameBuffer frame;
  std::vector<std::vector<char>> stored;
  for (const Channel& c : channels) {
    header.channels().insert(c.name, Imf::Channel(c.type));
    const size_t size = c.type == Imf::HALF ? 2 : 4;
    std::vector<char>& bytes = stored.emplace_back(c.values.size() * size);
    for (size_t i = 0; i < c.values.size(); ++i) {
      char* at = bytes.data() + i * size;
      if (c.type == Imf::HALF) {
        const half h(static_cast<float>(c.values[i]));
        std::memcpy(at, &h, size);
      } else if (c.type == Imf::UINT) {
        const auto u = static_cast<uint32_t>(c.values[i]);
        std::memcpy(at, &u, size);
      } else {
        const auto f = static_cast<float>(c.values[i]);
        std::memcpy(at, &f, size);
      }
    }
    frame.insert(c.name, Imf::Slice::Make(c.type, bytes.data(), window, size));
  }
  if (tiled) {
    Imf::TiledOutputFile file(path.c_str(), header);
    file.setFrameBuffer(frame);
    file.writeTiles(0, file.numXTiles() - 1, 0, file.numYTiles() - 1);
  } else {
    Imf::OutputFile file(path.c_str(), header);
    file.setFrameBuffer(frame);
    file.writePixels(window.max.y - window.min.y + 1);
  }
}

Imath::Box2i windowOf(int width, int height, int x0 = 0, int y0 = 0) {
  return {{x0, y0}, {x0 + width - 1, y0 + height - 1}};
}

// Equal floats, bit for bit.
void expectSameFloats(const std::vector<float>& got, const std::vector<float>& expected) {
  ASSERT_EQ(got.size(), expected.size());
  for (size_t i = 0; i < got.size(); ++i)
    ASSERT_EQ(std::memcmp(&got[i], &expected[i], 4), 0)
        << "channel " << i % 4 << " of pixel " << i / 4 << ": " << got[i] << " for " << expected[i];
}

class ExrReading : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(dir); }
  void TearDown() override { fs::remove_all(dir); }
  std::string path(const std::string& name) const { return (dir / name).string(); }
  fs::path dir = testFolder("stratova-exr-reading-");
};

// Six pixels of values half precision rounds or cannot hold (above 65504, below its smallest normal).
const std::vector<double> kFloats = {1.0001f, 0.333333343f, 100000.0f, 1e-8f, -2.5f, 3.4e38f};
// Six that it holds, its largest and a subnormal among them.
const std::vector<double> kHalves = {0.5f, 65504.0f, -2.0f, 0.333251953f, 6.1035156e-05f, 5.9604645e-08f};
// Six unsigned integers, beyond half's range and float's exact integers among them.
const std::vector<double> kIntegers = {0, 1, 70000, 16777217, 4294967295, 3};

TEST_F(ExrReading, ChannelsComeAsTheirTypesHoldThem) {
  struct Case {
    const char* what;
    std::vector<Channel> channels;
    // The R, G, B, A each pixel must read as: channels by name, "Y" for luminance, "0" or "1" for none.
    const char* sources[4];
  };
  const std::vector<double> alphas = {1.0f, 0.75f, 0.5f, 0.999999f, 0.0f, 1.0f};
  const Case cases[] = {
      {"float",
       {{"R", Imf::FLOAT, kFloats},
        {"G", Imf::FLOAT, kFloats},
        {"B", Imf::FLOAT, kFloats},
        {"A", Imf::FLOAT, alphas}},
       {"R", "G", "B", "A"}},
      {"half",
       {{"R", Imf::HALF, kHalves}, {"G", Imf::HALF, kHalves}, {"B", Imf::HALF, kHalves}},
       {"R", "G", "B", "1"}},
      {"unsigned integers", {{"R", Imf::UINT, kIntegers}, {"A", Imf::UINT, kIntegers}}, {"R", "0", "0", "A"}},
      {"one of each",
       {{"R", Imf::FLOAT, kFloats},
        {"G", Imf::HALF, kHalves},
        {"B", Imf::UINT, kIntegers},
        {"A", Imf::HALF, alphas}},
       {"R", "G", "B", "A"}},
      {"luminance", {{"Y", Imf::FLOAT, kFloats}, {"A", Imf::FLOAT, alphas}}, {"Y", "Y", "Y", "A"}},
      {"alpha alone", {{"A", Imf::FLOAT, alphas}}, {"0", "0", "0", "A"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeExrFile(path("plate.exr"), windowOf(3, 2), c.channels);
    std::vector<float> expected;
    for (size_t i = 0; i < 6; ++i)
      for (const char* source : c.sources) {
        float v = source[0] == '1' ? 1.0f : 0.0f;
        for (const Channel& channel : c.channels)
          if (std::strcmp(channel.name, source) == 0) v = heldAs(channel.type, channel.values[i]);
        expected.push_back(v);
      }
    const FileImage image = readImageFile(path("plate.exr"));
    EXPECT_EQ(image.width, 3);
    EXPECT_EQ(image.height, 2);
    expectSameFloats(image.rgba, expected);

    // Into the render's float image (premultiplied: the file's colour is taken as it is) every bit arrives.
    const hostsim::HostImage host =
        readHostImage(path("plate.exr"), hostsim::BitDepth::Float, true, kNoMemoryLimit);
    std::vector<float> argb;
    for (int i = 0; i < 6; ++i) {
      argb.push_back(host.channel(i % 3, i / 3, 0));
      for (int ch = 1; ch < 4; ++ch) argb.push_back(host.channel(i % 3, i / 3, ch));
    }
    std::vector<float> expectedArgb;
    for (size_t i = 0; i < expected.size(); i += 4)
      expectedArgb.insert(expectedArgb.end(),
                          {expected[i + 3], expected[i], expected[i + 1], expected[i + 2]});
    expectSameFloats(argb, expectedArgb);
  }
}

// Rows land where the data window puts them, across several bands of rows, from scan lines and tiles.
TEST_F(ExrReading, RowsFollowTheDataWindowAcrossBandsAndTiles) {
  constexpr int kWidth = 7, kHeight = 150;
  std::vector<Channel> channels = {
      {"R", Imf::FLOAT, {}}, {"G", Imf::FLOAT, {}}, {"B", Imf::FLOAT, {}}, {"A", Imf::FLOAT, {}}};
  std::vector<float> expected;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      for (int c = 0; c < 4; ++c) {
        const float v = static_cast<float>(y * 1000 + x) + c * 0.25f + 1e-4f;
        channels[c].values.push_back(v);
        expected.push_back(v);
      }
  for (const bool tiled : {false, true}) {
    SCOPED_TRACE(tiled ? "tiled" : "scan lines");
    writeExrFile(path("window.exr"), windowOf(kWidth, kHeight, -3, 40), channels, tiled);
    const FileImage image = readImageFile(path("window.exr"));
    EXPECT_EQ(image.width, kWidth);
    EXPECT_EQ(image.height, kHeight);
    expectSameFloats(image.rgba, expected);
  }
}

// Luminance with subsampled chroma, as OpenEXR's own RGBA writer makes it, still reads as colour, within
// what that lossy coding in halves keeps (under 1 %).
TEST_F(ExrReading, LuminanceAndChromaReadAsColour) {
  const float colour[4] = {0.5f, 0.25f, 0.125f, 1.0f};
  std::vector<Imf::Rgba> pixels(8 * 6, Imf::Rgba(colour[0], colour[1], colour[2], colour[3]));
  {
    Imf::RgbaOutputFile file(path("yca.exr").c_str(), 8, 6, Imf::WRITE_YCA);
    file.setFrameBuffer(pixels.data(), 1, 8);
    file.writePixels(6);
  }
  const FileImage image = readImageFile(path("yca.exr"));
  ASSERT_EQ(image.rgba.size(), 8u * 6 * 4);
  for (size_t i = 0; i < image.rgba.size(); ++i)
    EXPECT_NEAR(image.rgba[i], colour[i % 4], 1e-2 * colour[i % 4])
        << "channel " << i % 4 << " of pixel " << i / 4;
}

TEST_F(ExrReading, RefusesWhatARenderCannotShowNamingIt) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  std::vector<double> withNan = kFloats, withInf = kHalves;
  withNan[5] = nan;
  withInf[1] = inf;
  struct Case {
    const char* what;
    std::vector<Channel> channels;
    std::string reason;
  };
  const Case cases[] = {
      {"NaN", {{"R", Imf::FLOAT, kFloats}, {"G", Imf::FLOAT, withNan}}, "pixel (2, 1) holds NaN"},
      {"infinity", {{"Y", Imf::HALF, withInf}}, "pixel (1, 0) holds an infinite value"},
      {"other channels only",
       {{"Z", Imf::FLOAT, kFloats}, {"diffuse.R", Imf::HALF, kHalves}},
       "the image has no R, G, B, Y or A channel to read (its channels: Z, diffuse.R)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeExrFile(path("bad.exr"), windowOf(3, 2), c.channels);
    const std::string expected = path("bad.exr") + ": " + c.reason;
    try {
      readImageFile(path("bad.exr"));
      ADD_FAILURE() << "read";
    } catch (const UsageError& e) {
      EXPECT_NE(std::string(e.what()).find(expected), std::string::npos) << e.what();
    }
    EXPECT_THROW(readHostImage(path("bad.exr"), hostsim::BitDepth::Float, true, kNoMemoryLimit), UsageError);
  }
}

// What reading takes grows with the file's own channels: four half ones, four float ones, then with
// eight more float channels beside them.
TEST_F(ExrReading, ReadingCostCountsTheChannelsTheFileHolds) {
  const Imath::Box2i window = windowOf(64, 32);
  const std::vector<double> values(64 * 32, 0.5);
  std::vector<uint64_t> costs;
  for (const int variant : {0, 1, 2}) {
    std::vector<Channel> channels;
    const char* names[12] = {"R", "G", "B", "A", "N.x", "N.y", "N.z", "P.x", "P.y", "P.z", "Z", "id"};
    for (int c = 0; c < (variant == 2 ? 12 : 4); ++c)
      channels.push_back({names[c], variant == 0 ? Imf::HALF : Imf::FLOAT, values});
    writeExrFile(path("cost.exr"), window, channels);
    costs.push_back(readImageHeader(path("cost.exr")).readingBytes);
  }
  EXPECT_LT(costs[0], costs[1]);
  EXPECT_LT(costs[1], costs[2]);
}

}  // namespace
}  // namespace stratova::cli
