// Image files decoded straight into the host's images: the very pixels the float path gives (the file's
// floats, premultiplied, then stored at the project's depth), at every depth, for every file kind, and
// refused at the memory limit by the size of the image they go into.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "imageio/file_pixels.h"
#include "imageio/image_files.h"
#include "imageio/image_memory.h"
#include "tests/imageio/test_folder.h"

namespace stratova::cli {
namespace {

namespace fs = std::filesystem;
using hostsim::BitDepth;
using hostsim::HostImage;

// Every alpha step with every colour step (row a: alpha a/255, colour c/255 across), and a few values
// outside [0, 1] that only a float file keeps.
FileImage everyStep() {
  FileImage image;
  image.width = 256;
  image.height = 258;
  for (int a = 0; a < 256; ++a)
    for (int c = 0; c < 256; ++c)
      image.rgba.insert(image.rgba.end(),
                        {c / 255.0f, (255 - c) / 255.0f, (c * 7 % 256) / 255.0f, a / 255.0f});
  for (int x = 0; x < 2 * 256; ++x) {
    const float v = -1.5f + x * (4.0f / 511);
    image.rgba.insert(image.rgba.end(), {v, 1.0f - v, 0.25f * v, x % 3 == 0 ? v : 0.5f});
  }
  return image;
}

void expectSameBytes(const HostImage& got, const HostImage& expected) {
  ASSERT_EQ(got.width(), expected.width());
  ASSERT_EQ(got.height(), expected.height());
  ASSERT_EQ(got.depth(), expected.depth());
  const size_t rowBytes = static_cast<size_t>(got.width()) * hostsim::bytesPerPixel(got.depth());
  for (int32_t y = 0; y < got.height(); ++y)
    ASSERT_EQ(std::memcmp(got.row(y), expected.row(y), rowBytes), 0) << "row " << y;
  EXPECT_TRUE(got.paddingIntact());
}

class HostImageReading : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(dir); }
  void TearDown() override { fs::remove_all(dir); }
  std::string path(const std::string& name) const { return (dir / name).string(); }
  fs::path dir = testFolder("stratova-host-image-");
};

TEST_F(HostImageReading, GivesTheFloatPathsPixelsAtEveryDepth) {
  const FileImage image = everyStep();
  // 8-bit and 16-bit PNG, half and float OpenEXR.
  const std::vector<std::pair<std::string, int>> files = {
      {"eight.png", 8}, {"sixteen.png", 16}, {"half.exr", 16}, {"float.exr", 32}};
  for (const auto& [name, bits] : files) {
    writeImageFile(path(name), image, bits);
    for (const BitDepth depth : {BitDepth::Eight, BitDepth::Sixteen, BitDepth::Float})
      for (const bool premultiplied : {false, true}) {
        SCOPED_TRACE(name + " into " + std::to_string(static_cast<int>(depth)) + " bits, " +
                     (premultiplied ? "premultiplied" : "straight"));
        const HostImage expected =
            HostImage::fromSource(sourcePixelsOf(readImageFile(path(name)), premultiplied), depth);
        expectSameBytes(readHostImage(path(name), depth, premultiplied, kNoMemoryLimit), expected);
      }
  }
}

// The limit counts the image the pixels go into: an 8-bit image fits where its floats would not.
TEST_F(HostImageReading, IsRefusedAtTheLimitByTheImagesOwnSize) {
  writeImageFile(path("wide.png"), everyStep(), 8);
  for (const BitDepth depth : {BitDepth::Eight, BitDepth::Sixteen, BitDepth::Float}) {
    const uint64_t needed = hostImageBytes(256, 258, hostsim::bytesPerPixel(depth));
    EXPECT_THROW(readHostImage(path("wide.png"), depth, false, needed - 1), MemoryLimitError);
    EXPECT_EQ(readHostImage(path("wide.png"), depth, false, needed).width(), 256);
  }
  EXPECT_THROW(readImageFile(path("wide.png"), hostImageBytes(256, 258, 4)), MemoryLimitError);
}

}  // namespace
}  // namespace stratova::cli
