// Files from elsewhere cannot make the command exhaust the machine or crash: PNG and OpenEXR headers that
// claim more than the file or the memory limit allows, oversized PNG chunks, and truncated modules. The
// malicious files are built here, byte by byte.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "cmd/stratova_app.h"
#include "hostsim/module_loader.h"
#include "imageio/image_files.h"
#include "imageio/image_memory.h"
#include "imageio/tool_errors.h"
#include "scene/json_document.h"
#include "scene/scene_file.h"
#include "tests/imageio/test_folder.h"

namespace stratova::cli {
namespace {

namespace fs = std::filesystem;
using Bytes = std::string;

uint32_t crc32Of(const Bytes& bytes) {
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char b : bytes) {
    crc ^= b;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

Bytes bigEndian(uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
          static_cast<char>(v)};
}

// A chunk whose length field says `claimed` (its real length unless told otherwise).
Bytes chunk(const Bytes& type, const Bytes& data, int64_t claimed = -1) {
  const uint32_t length = claimed < 0 ? static_cast<uint32_t>(data.size()) : static_cast<uint32_t>(claimed);
  return bigEndian(length) + type + data + bigEndian(crc32Of(type + data));
}

const Bytes kSignature = "\x89PNG\r\n\x1a\n";

Bytes header(uint32_t width, uint32_t height, int bitDepth, int colorType, int interlace = 0) {
  return chunk("IHDR", bigEndian(width) + bigEndian(height) +
                           Bytes{char(bitDepth), char(colorType), 0, 0, char(interlace)});
}

// Raw scanlines (each with its filter byte) as a zlib stream of stored deflate blocks.
Bytes zlibStored(const Bytes& raw) {
  Bytes out = "\x78\x01";
  size_t at = 0;
  do {
    const size_t n = std::min<size_t>(raw.size() - at, 65535);
    const bool last = at + n == raw.size();
    out += Bytes{char(last ? 1 : 0), char(n & 0xFF), char(n >> 8), char(~n & 0xFF), char((~n >> 8) & 0xFF)};
    out += raw.substr(at, n);
    at += n;
  } while (at < raw.size());
  uint32_t a = 1, b = 0;
  for (unsigned char c : raw) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  return out + bigEndian((b << 16) | a);
}

class UntrustedFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = testFolder("stratova-untrusted-");
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string write(const std::string& name, const Bytes& bytes) const {
    const std::string path = (dir / name).string();
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  // The message of the UsageError that reading `path` raises ("" when it reads).
  static std::string readError(const std::string& path, uint64_t memoryLimit = kNoMemoryLimit) {
    try {
      readImageFile(path, memoryLimit);
    } catch (const UsageError& e) {
      return e.what();
    }
    return "";
  }
  fs::path dir;
};

TEST_F(UntrustedFiles, PngClaimsAreCheckedBeforeAllocating) {
  // The memory limit is out of the way here (none is given), so each refusal comes from the check named.
  struct Case {
    const char* name;
    Bytes file;
    const char* mentions;
  };
  const Case cases[] = {
      // 69 bytes claiming 30000 x 30000 pixels of 16-bit RGBA: 7 GB of pixels from 12 bytes of data.
      {"huge.png",
       kSignature + header(30000, 30000, 16, 6) + chunk("IDAT", Bytes(12, '\0')) + chunk("IEND", ""),
       "more than its"},
      // 56 bytes whose text chunk claims 2 GiB.
      {"text.png",
       kSignature + header(1, 1, 8, 6) +
           chunk("tEXt", Bytes("Comment\0abcdefg", 15), 0x7FFFFFFF).substr(0, 23),
       "too large"},
      {"wide.png", kSignature + header(30001, 1, 8, 6) + chunk("IDAT", Bytes(12, '\0')) + chunk("IEND", ""),
       "30000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = write(c.name, c.file);
    const std::string message = readError(path);
    EXPECT_NE(message.find(path), std::string::npos) << message;
    EXPECT_NE(message.find(c.mentions), std::string::npos) << message;
  }
  EXPECT_EQ(cases[0].file.size(), 69u);
  EXPECT_EQ(cases[1].file.size(), 56u);
}

// Images decoded row by row (1-bit grey, palette-free) and interlaced (every Adam7 pass) give their pixels.
TEST_F(UntrustedFiles, PngRowsDecodeWhateverTheirLayout) {
  // 1-bit grey, 10 x 3: pixel (x, y) is white where (x + y) % 3 == 0.
  Bytes bits;
  for (int y = 0; y < 3; ++y) {
    uint16_t row = 0;
    for (int x = 0; x < 10; ++x)
      if ((x + y) % 3 == 0) row |= static_cast<uint16_t>(0x8000 >> x);
    bits += Bytes{0, char(row >> 8), char(row & 0xFF)};
  }
  const std::string grey = write(
      "grey.png", kSignature + header(10, 3, 1, 0) + chunk("IDAT", zlibStored(bits)) + chunk("IEND", ""));
  const FileImage g = readImageFile(grey);
  ASSERT_EQ(g.width, 10);
  ASSERT_EQ(g.height, 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 10; ++x) {
      const float* p = &g.rgba[(static_cast<size_t>(y) * 10 + x) * 4];
      const float v = (x + y) % 3 == 0 ? 1.0f : 0.0f;
      EXPECT_EQ(p[0], v) << x << "," << y;
      EXPECT_EQ(p[2], v) << x << "," << y;
      EXPECT_EQ(p[3], 1.0f) << "opaque without an alpha channel";
    }

  // 8-bit RGBA, 7 x 6, Adam7: pixel (x, y) is (10x, 20y, x + y, 255 - x).
  const auto pixel = [](int x, int y) {
    return Bytes{char(10 * x), char(20 * y), char(x + y), char(255 - x)};
  };
  const int passes[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                            {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
  Bytes raw;
  for (const auto& pass : passes)
    for (int y = pass[1]; y < 6; y += pass[3]) {
      if (pass[0] >= 7) break;
      raw += '\0';
      for (int x = pass[0]; x < 7; x += pass[2]) raw += pixel(x, y);
    }
  const std::string laced = write(
      "laced.png", kSignature + header(7, 6, 8, 6, 1) + chunk("IDAT", zlibStored(raw)) + chunk("IEND", ""));
  const FileImage l = readImageFile(laced);
  ASSERT_EQ(l.width, 7);
  ASSERT_EQ(l.height, 6);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 7; ++x) {
      const Bytes expected = pixel(x, y);
      for (int c = 0; c < 4; ++c)
        EXPECT_EQ(l.rgba[(static_cast<size_t>(y) * 7 + x) * 4 + c],
                  static_cast<float>(static_cast<unsigned char>(expected[c]) / 255.0))
            << x << "," << y << " channel " << c;
    }
}

// An image whose decoded size exceeds the limit it is read under is refused with the sizes and the limit;
// the command adds the flag that raises it, and the flag lets the same file through.
TEST_F(UntrustedFiles, MemoryLimitRefusesLargeImages) {
  FileImage big;
  big.width = 400;
  big.height = 400;  // 2.44 MiB once decoded
  big.rgba.assign(400 * 400 * 4, 0.5f);
  const std::string png = (dir / "big.png").string();
  const std::string exr = (dir / "big.exr").string();
  writeImageFile(png, big, 8);
  writeImageFile(exr, big, 16);

  for (const std::string& path : {png, exr}) {
    const std::string message = readError(path, kMebibyte);
    EXPECT_NE(message.find(path + ": 400 x 400 pixels need 3 MiB"), std::string::npos) << message;
    EXPECT_NE(message.find("limit of 1 MiB"), std::string::npos) << message;
    EXPECT_EQ(readError(path, 3 * kMebibyte), "");
  }

  std::ostringstream out, err;
  const std::string output = (dir / "out.png").string();
  EXPECT_EQ(
      runStratova({"render", png, "-o", output, "--comp", "64x36", "--max-image-memory", "1"}, out, err), 2);
  EXPECT_NE(err.str().find("(--max-memory MIB raises it)"), std::string::npos) << err.str();
  EXPECT_FALSE(fs::exists(output));
  err.str("");
  EXPECT_EQ(
      runStratova({"render", png, "-o", output, "--comp", "64x36", "--max-image-memory", "16"}, out, err), 0)
      << err.str();
}

// A module file that is not a complete shared object is refused with a clear error, before it is loaded.
TEST_F(UntrustedFiles, IncompleteModulesAreRefused) {
  std::ifstream in(hostsim::defaultModulePath(), std::ios::binary);
  const Bytes module((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(module.size(), 4096u);
  struct Case {
    const char* name;
    Bytes file;
    const char* mentions;
  };
  const Case cases[] = {
      {"half.so", module.substr(0, module.size() / 2), "truncated"},
      {"headers.so", module.substr(0, 4096), "truncated"},
      {"notes.so", "not a module at all", "not an ELF shared object"},
      {"empty.so", "", "not an ELF shared object"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = write(c.name, c.file);
    try {
      hostsim::LoadedModule loaded(path);
      ADD_FAILURE() << "loaded";
    } catch (const std::runtime_error& e) {
      const std::string message = e.what();
      EXPECT_NE(message.find(path), std::string::npos) << message;
      EXPECT_NE(message.find(c.mentions), std::string::npos) << message;
    }
    std::ostringstream out, err;
    EXPECT_EQ(runStratova({"--module", path, "controls"}, out, err), 1);
    EXPECT_NE(err.str().find(c.mentions), std::string::npos) << err.str();
  }
}

// Scene files, modules and images are read only from regular files: a folder is named as one, a FIFO is
// refused without being opened (opening it would wait for a writer) and a device is not read without end.
TEST_F(UntrustedFiles, OnlyRegularFilesAreRead) {
  const std::string folder = (dir / "folder.json").string();
  const std::string fifo = (dir / "fifo.json").string();
  fs::create_directory(folder);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::pair<std::string, std::string> cases[] = {
      {folder, "is a folder, not a file"},
      {fifo, "is a FIFO (named pipe), not a file"},
      {"/dev/zero", "is a device, not a file"},
  };
  for (const auto& [path, reason] : cases) {
    SCOPED_TRACE(path);
    const std::string refusal = path + ": " + reason;
    try {
      readSceneFile(path);
      ADD_FAILURE() << "read as a scene";
    } catch (const UsageError& e) {
      EXPECT_EQ(std::string(e.what()), refusal);
    }
    EXPECT_EQ(readError(path), refusal);
    std::ostringstream out, err;
    EXPECT_EQ(runStratova({"render", "--scene", path, "-o", (dir / "out.png").string()}, out, err), 2);
    EXPECT_NE(err.str().find(refusal), std::string::npos) << err.str();
    err.str("");
    EXPECT_EQ(runStratova({"render", path, "-o", (dir / "out.png").string()}, out, err), 2);
    EXPECT_NE(err.str().find(refusal), std::string::npos) << err.str();
    err.str("");
    EXPECT_EQ(runStratova({"--module", path, "controls"}, out, err), 1);
    EXPECT_NE(err.str().find("cannot load the effect module " + refusal), std::string::npos) << err.str();
    EXPECT_FALSE(fs::exists(dir / "out.png"));
  }
}

// A scene file is read up to its size limit and no further: a file of the limit reads, one byte more does
// not.
TEST_F(UntrustedFiles, SceneFilesHaveASizeLimit) {
  const std::string large = write("large.json", "");
  fs::resize_file(large, kMaxJsonBytes + 1);  // sparse: no disk space taken
  const std::string head = "{\"bpc\": 16}";
  const std::string fits = write("fits.json", head + std::string(kMaxJsonBytes - head.size(), ' '));
  try {
    readSceneFile(large);
    ADD_FAILURE() << "read";
  } catch (const UsageError& e) {
    EXPECT_EQ(std::string(e.what()), large + ": larger than 16 MiB, the limit for a scene file");
  }
  EXPECT_EQ(readSceneFile(fits).bitsPerChannel, 16);
}

}  // namespace
}  // namespace stratova::cli
