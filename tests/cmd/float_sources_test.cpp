// Float OpenEXR plates through the whole command at 32 bits: a flat card (Depth 0) filling the composition
// gives back the plate's floats, values that half precision cannot hold and far above 1 included, whether
// the plate is the source, the layer under the effect or a numbered frame; a NaN or infinity is refused
// naming the file and the pixel, and the frame that would have shown it is not written.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "cmd/stratova_app.h"
#include "imageio/image_files.h"
#include "tests/imageio/test_folder.h"

namespace stratova::cli {
namespace {

namespace fs = std::filesystem;

// The plate is blocks of 3 x 3 pixels of one colour each. The card's sample positions carry the
// geometry's float rounding, about a millionth of a pixel: a pixel beside a different one takes that share
// of it, which between 1e-8 and 100000 is far more than a float step. A block's centre pixel sees only its
// own colour, so there the render's rounding is all that separates the output from the file.
constexpr int kBlock = 3, kBlocksX = 6, kBlocksY = 3;
constexpr int kWidth = kBlock * kBlocksX, kHeight = kBlock * kBlocksY;

// Colours half precision rounds or cannot hold at all (above 65504, below its smallest normal), over
// alphas of at least one half, which the card shows as solid.
FileImage floatPlate() {
  const float colours[] = {1.0001f, 0.333333343f, 100000.0f, 1e-8f, 60000.5f, 7.0000005f, 1.0f, 0.1f, 3.5e6f};
  const float alphas[] = {1.0f, 0.75f, 0.5f, 0.9f, 0.999999f};
  FileImage plate;
  plate.width = kWidth;
  plate.height = kHeight;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const int i = y / kBlock * kBlocksX + x / kBlock;
      plate.rgba.insert(plate.rgba.end(),
                        {colours[i % 9], colours[(i + 4) % 9], colours[(i * 5 + 1) % 9], alphas[i % 5]});
    }
  return plate;
}

class FloatSources : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(dir); }
  void TearDown() override { fs::remove_all(dir); }
  std::string path(const std::string& name) const { return (dir / name).string(); }
  int run(std::vector<std::string> args) {
    // A flat card at the composition's size, seen whole by the default camera.
    args.insert(args.end(), {"--comp", std::to_string(kWidth) + "x" + std::to_string(kHeight), "--bpc", "32",
                             "--set", "Depth=0", "--gpu", "off", "--quiet"});
    out.str("");
    err.str("");
    return runStratova(args, out, err);
  }
  fs::path dir = testFolder("stratova-float-sources-");
  std::ostringstream out, err;
};

TEST_F(FloatSources, FloatPlatesComeBackWithinTheRendersRounding) {
  const FileImage plate = floatPlate();
  writeImageFile(path("plate.exr"), plate, 32);
  for (const char* frame : {"seq_1.exr", "seq_2.exr"}) writeImageFile(path(frame), plate, 32);
  struct Case {
    const char* what;
    std::vector<std::string> args;
    const char* output;
  };
  const Case cases[] = {
      {"the source, straight colour",
       {"render", path("plate.exr"), "-o", path("straight.exr")},
       "straight.exr"},
      {"the source, premultiplied",
       {"render", path("plate.exr"), "-o", path("premultiplied.exr"), "--alpha", "premultiplied"},
       "premultiplied.exr"},
      {"the layer under the effect",
       {"render", "--input", path("plate.exr"), "-o", path("input.exr")},
       "input.exr"},
      {"numbered frames",
       {"render", path("seq_#.exr"), "--frames", "1-2", "-o", path("out_#.exr")},
       "out_2.exr"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(run(c.args), 0) << err.str();
    const FileImage rendered = readImageFile(path(c.output));
    ASSERT_EQ(rendered.width, kWidth);
    ASSERT_EQ(rendered.height, kHeight);
    for (int by = 0; by < kBlocksY; ++by)
      for (int bx = 0; bx < kBlocksX; ++bx)
        for (int ch = 0; ch < 4; ++ch) {
          const size_t i = ((static_cast<size_t>(by) * kBlock + 1) * kWidth + bx * kBlock + 1) * 4 + ch;
          // Straight colour is multiplied by alpha on reading and divided on writing: a float step each.
          EXPECT_NEAR(rendered.rgba[i], plate.rgba[i], std::fabs(plate.rgba[i]) * 2.5e-7)
              << "block (" << bx << ", " << by << ") channel " << ch;
        }
  }
}

TEST_F(FloatSources, NonFiniteValuesAreRefusedNamingThePixel) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  struct Case {
    std::vector<std::string> args;
    const char* file;  // the file that holds the value
    int x, y;
    float value;
    const char* holds;
    const char* unwritten;  // the output it would have made
  };
  const Case cases[] = {
      {{"render", path("bad.exr"), "-o", path("out.exr")}, "bad.exr", 3, 5, nan, "NaN", "out.exr"},
      {{"render", "--input", path("bad.exr"), "-o", path("out.exr")},
       "bad.exr",
       0,
       0,
       inf,
       "an infinite value",
       "out.exr"},
      // The second frame's file, read when that frame is rendered.
      {{"render", path("seq_#.exr"), "--frames", "1-2", "-o", path("out_#.exr")},
       "seq_2.exr",
       kWidth - 1,
       kHeight - 1,
       -inf,
       "an infinite value",
       "out_2.exr"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    FileImage bad = floatPlate();
    bad.rgba[(static_cast<size_t>(c.y) * kWidth + c.x) * 4 + 1] = c.value;
    writeImageFile(path("seq_1.exr"), floatPlate(), 32);
    writeImageFile(path(c.file), bad, 32);
    EXPECT_EQ(run(c.args), 2);
    const std::string expected = std::string(c.file) + ": pixel (" + std::to_string(c.x) + ", " +
                                 std::to_string(c.y) + ") holds " + c.holds;
    EXPECT_NE(err.str().find(expected), std::string::npos) << err.str();
    EXPECT_FALSE(fs::exists(path(c.unwritten)));
    for (const auto& entry : fs::directory_iterator(dir))
      EXPECT_EQ(entry.path().string().find(".tmp"), std::string::npos) << entry.path() << " left behind";
  }
}

}  // namespace
}  // namespace stratova::cli
