// The memory limit holds for the whole render: the program, run as a user runs it, refuses a render whose
// images would exceed --max-memory before it allocates them, and a render it accepts never takes more
// than the limit plus the program's own fixed base, as its peak resident memory (wait4's ru_maxrss, taken
// by peak_memory) shows.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "examples/sample_sources.h"
#include "imageio/image_files.h"
#include "tests/cmd/stratova_child.h"
#include "tests/imageio/straight_files.h"
#include "tests/imageio/test_folder.h"

namespace stratova::cli {
namespace {

namespace fs = std::filesystem;
using testing::ChildRun;
using testing::kSanitizedProgram;
using testing::runStratovaChild;

constexpr uint64_t kMiB = uint64_t{1} << 20;
// The program, its libraries and its threads without any image: about 14 MiB measured with the GPU off.
constexpr uint64_t kProgramBase = 32 * kMiB;

std::string bigEndian(uint32_t v) {
  return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

std::string pngChunk(const std::string& type, const std::string& data) {
  const std::string body = type + data;
  const auto crc = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size()));
  return bigEndian(static_cast<uint32_t>(data.size())) + body + bigEndian(crc);
}

// A valid 1-bit greyscale PNG of width x height pixels, a few kilobytes for any size.
std::string oneBitPng(uint32_t width, uint32_t height) {
  const std::string row = std::string(1, '\0') + std::string((width + 7) / 8, '\x55');
  std::string raw;
  raw.reserve(row.size() * height);
  for (uint32_t y = 0; y < height; ++y) raw += row;
  uLongf size = compressBound(raw.size());
  std::string packed(size, '\0');
  compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
            raw.size(), 9);
  packed.resize(size);
  return "\x89PNG\r\n\x1a\n" +
         pngChunk("IHDR", bigEndian(width) + bigEndian(height) + std::string("\x01\0\0\0\0", 5)) +
         pngChunk("IDAT", packed) + pngChunk("IEND", "");
}

class MemoryLimit : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = testFolder("stratova-memory-");
    fs::create_directories(dir);
    writeImageFile(path("source.png"), straightOf(samples::logoWithHoles(1200, 1200)), 8);
    for (const char* frame : {"seq_00.png", "seq_01.png", "seq_02.png", "seq_03.png"})
      fs::copy_file(path("source.png"), path(frame));
    writeImageFile(path("plate.png"), straightOf(samples::softDisc(1000, 700)), 16);
    writeImageFile(path("source.exr"), straightOf(samples::logoWithHoles(1200, 1200)), 32);
    writeImageFile(path("plate.exr"), straightOf(samples::softDisc(1000, 700)), 32);
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string path(const std::string& name) const { return (dir / name).string(); }

  static std::vector<std::string> with(std::vector<std::string> args, const std::string& limitMiB,
                                       const std::string& flag = "--max-memory") {
    args.push_back(flag);
    args.push_back(limitMiB);
    return args;
  }
  // The figure a refusal names: "the render needs N MiB", or -1.
  static long neededMiB(const std::string& message) {
    const std::string marker = "the render needs ";
    const size_t at = message.find(marker);
    return at == std::string::npos ? -1 : std::stol(message.substr(at + marker.size()));
  }
  bool anyOutput() const {
    for (const auto& entry : fs::directory_iterator(dir))
      if (entry.path().filename().string().rfind("out", 0) == 0) return true;
    return false;
  }
  fs::path dir;
};

// For each render: the figure it is refused with under a tiny limit is exact (one MiB less is refused,
// that figure is accepted), and under that figure the peak resident memory stays within it plus the base.
TEST_F(MemoryLimit, PeakResidentMemoryStaysWithinTheLimit) {
  const std::vector<std::vector<std::string>> renders = {
      {"render", path("source.png"), "-o", path("out.png"), "--comp", "1280x720"},
      {"render", path("source.png"), "-o", path("out.exr"), "--comp", "1280x720", "--bpc", "32"},
      {"render", path("seq_##.png"), "-o", path("out_##.png"), "--comp", "1280x720", "--frames", "0-3",
       "--jobs", "3", "--bpc", "16"},
      {"render", path("source.png"), "--input", path("plate.png"), "-o", path("out.png"), "--downsample", "2",
       "--set", "Bevel Width=12", "--set", "Bevel Bottom=on", "--threads", "4"},
      // Float OpenEXR files, read as floats.
      {"render", path("source.exr"), "-o", path("out.exr"), "--input", path("plate.exr"), "--bpc", "32"},
  };
  for (std::vector<std::string> args : renders) {
    args.insert(args.end(), {"--gpu", "off", "--quiet"});
    const std::string shown = args[1] + " -o " + args[3];
    const ChildRun refused = runStratovaChild(with(args, "1"));
    ASSERT_EQ(refused.exitCode, 2) << shown << ": " << refused.err;
    const long figure = neededMiB(refused.err);
    ASSERT_GT(figure, 1) << refused.err;
    EXPECT_EQ(runStratovaChild(with(args, std::to_string(figure - 1))).exitCode, 2) << shown;
    EXPECT_FALSE(anyOutput()) << shown;

    const ChildRun run = runStratovaChild(with(args, std::to_string(figure)), {}, true);
    ASSERT_EQ(run.exitCode, 0) << shown << ": " << run.err;
    if (!kSanitizedProgram) {
      EXPECT_LE(run.peakBytes, static_cast<uint64_t>(figure) * kMiB + kProgramBase)
          << shown << ": peak " << run.peakBytes / kMiB << " MiB under a limit of " << figure << " MiB";
    }
    EXPECT_TRUE(anyOutput()) << shown;
    for (const auto& entry : fs::directory_iterator(dir))
      if (entry.path().filename().string().rfind("out", 0) == 0) fs::remove(entry.path());
  }
}

// What no limit of a few GiB can hold is refused before anything is allocated: the refusal names the
// figure, its parts and the flag, writes nothing, and the program stays at its base.
TEST_F(MemoryLimit, RendersBeyondTheLimitAreRefusedBeforeAllocating) {
  std::ofstream(path("one_bit.png"), std::ios::binary) << oneBitPng(10000, 10000);
  ASSERT_LT(fs::file_size(path("one_bit.png")), 64u * 1024);
  // The frames-in-flight case is refused at the limit that one frame at a time fits in.
  const ChildRun single = runStratovaChild({"render", path("source.png"), "-o", path("out_##.png"),
                                            "--frames", "0-7", "--gpu", "off", "--max-memory", "1"});
  const std::string oneFrame = std::to_string(neededMiB(single.err));
  struct Case {
    std::vector<std::string> args;
    std::string limit, flag, mentions;
  };
  const Case cases[] = {
      // 384 MiB of the host's 8-bit pixels decoded from a few kilobytes, then what the module needs.
      {{"render", path("one_bit.png"), "-o", path("out.png")},
       "256",
       "--max-memory",
       "decoded files 384 MiB"},
      // A composition of 900 megapixels with no file at all.
      {{"render", "-o", path("out.png"), "--comp", "30000x30000"},
       "3072",
       "--max-memory",
       "the module's buffers"},
      {{"render", path("source.png"), "-o", path("out_##.png"), "--frames", "0-7", "--jobs", "8"},
       oneFrame,
       "--max-memory",
       "for 8 frames in flight"},
      // The limit's former name is the same flag.
      {{"render", path("one_bit.png"), "-o", path("out.png")}, "256", "--max-image-memory", "decoded files"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--gpu", "off"});
    const ChildRun run = runStratovaChild(with(args, c.limit, c.flag), {}, true);
    EXPECT_EQ(run.exitCode, 2) << c.mentions << ": " << run.err;
    for (const std::string& part :
         {std::string("the render needs "), c.mentions,
          "more than the memory limit of " + c.limit + " MiB (--max-memory MIB raises it)"})
      EXPECT_NE(run.err.find(part), std::string::npos) << run.err;
    if (!kSanitizedProgram) {
      EXPECT_LT(run.peakBytes, kProgramBase) << c.mentions;
    }
    EXPECT_FALSE(anyOutput()) << c.mentions;
  }
}

}  // namespace
}  // namespace stratova::cli
