// PNG with lodepng, for the Windows build (which has neither libpng nor OpenEXR): PNG files of any colour
// type and depth are read (as 8 bits per channel, or 16 when the file has 16), and written with 8 or 16
// bits per channel as RGBA. The files are read and written whole through openFile, which takes any path.
// The pixels are converted exactly as the libpng build converts them, so both builds give the same floats.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "imageio/image_codecs.h"
#include "imageio/image_memory.h"
#include "imageio/png_lodepng.h"
#include "imageio/tool_errors.h"

namespace stratova::cli {

namespace {

using LodepngBuffer = std::unique_ptr<unsigned char, void (*)(void*)>;

std::vector<unsigned char> readWhole(const std::string& path, FILE* file, uint64_t memoryLimit) {
  std::vector<unsigned char> bytes;
  if (std::fseek(file, 0, SEEK_SET) != 0) throw UsageError(path + ": cannot read");
  unsigned char chunk[65536];
  size_t n = 0;
  while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
    bytes.insert(bytes.end(), chunk, chunk + n);
    // No PNG this large decodes within the limit: refused before it is all in memory.
    if (bytes.size() > memoryLimit)
      throw MemoryLimitError(path + ": the file is larger than the memory limit of " +
                             mebibytes(memoryLimit));
  }
  if (std::ferror(file)) throw UsageError(path + ": cannot read");
  return bytes;
}

}  // namespace

ImageHeader readPngHeader(const std::string& path, FILE* file) {
  unsigned char start[64] = {};
  if (std::fseek(file, 0, SEEK_SET) != 0) throw UsageError(path + ": cannot read");
  const size_t n = std::fread(start, 1, sizeof start, file);
  if (std::fseek(file, 0, SEEK_END) != 0) throw UsageError(path + ": cannot read");
  const long size = std::ftell(file);
  if (size < 0) throw UsageError(path + ": cannot read");
  LodepngState header;
  unsigned width = 0, height = 0;
  inspectPng(path, start, n, static_cast<uint64_t>(size), header, width, height);
  // Reading holds the whole file and lodepng's decoded pixels besides the image they go into.
  return {static_cast<int>(width), static_cast<int>(height),
          static_cast<uint64_t>(size) + uint64_t{width} * height * decodedBytesPerPixel(header)};
}

void readPng(const std::string& path, FILE* file, DecodedRows& rows) {
  const std::vector<unsigned char> bytes = readWhole(path, file, rows.memoryLimit());
  decodePng(path, bytes.data(), bytes.size(), rows);
}

namespace {
[[noreturn]] void refuseExr(const std::string& path) {
  throw UsageError(path +
                   ": this Windows build cannot read OpenEXR images (there is no OpenEXR library for it); "
                   "use PNG");
}
}  // namespace

void readExr(const std::string& path, DecodedRows&) {
  refuseExr(path);
}

ImageHeader readExrHeader(const std::string& path) {
  refuseExr(path);
}

// The file's rows, lodepng's filtered copy of them and the encoded file are all in memory at once.
uint64_t imageWritingBytes(FileFormat, int width, int height, int bits) {
  return 3 * uint64_t(width) * uint64_t(height) * (bits == 8 ? 4 : 8);
}

void writePng(const TemporaryFile& temporary, const std::string& target, const ImageRows& image, int bits) {
  const unsigned bitDepth = bits == 8 ? 8 : 16;
  // Rows as the file stores them: 16-bit channels big-endian.
  const size_t rowBytes = static_cast<size_t>(image.width) * 4 * (bitDepth / 8);
  std::vector<float> floats;
  std::vector<unsigned char> raw(rowBytes * static_cast<size_t>(image.height));
  for (int y = 0; y < image.height; ++y) {
    unsigned char* row = raw.data() + rowBytes * static_cast<size_t>(y);
    quantizedRow(image, y, static_cast<int>(bitDepth), floats, row);
    if (bitDepth == 16)
      for (size_t i = 0; i < rowBytes; i += 2) {
        uint16_t v;
        std::memcpy(&v, row + i, 2);
        row[i] = static_cast<unsigned char>(v >> 8);
        row[i + 1] = static_cast<unsigned char>(v & 0xff);
      }
  }

  // RGBA at the asked depth, as written: lodepng would otherwise pick a smaller colour type or depth.
  LodepngState encoder;
  encoder.state.encoder.auto_convert = 0;
  encoder.state.info_raw.colortype = LCT_RGBA;
  encoder.state.info_raw.bitdepth = bitDepth;
  encoder.state.info_png.color.colortype = LCT_RGBA;
  encoder.state.info_png.color.bitdepth = bitDepth;
  unsigned char* encoded = nullptr;
  size_t size = 0;
  const unsigned error = lodepng_encode(&encoded, &size, raw.data(), static_cast<unsigned>(image.width),
                                        static_cast<unsigned>(image.height), &encoder.state);
  const LodepngBuffer png(encoded, std::free);
  if (error != 0 || png == nullptr)
    throw RenderError(target + ": cannot encode PNG (" + lodepng_error_text(error) + ")");

  FileWriter file(temporary, target);
  file.write(png.get(), size);
  file.close();
}

void writeExr(const TemporaryFile&, const std::string& target, const ImageRows&, int) {
  throw UsageError(target +
                   ": this Windows build cannot write OpenEXR (there is no OpenEXR library for it); "
                   "use .png");
}

}  // namespace stratova::cli
