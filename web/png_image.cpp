/*
 * Decodes PNG bytes into packed RGBA rows and converts them into the host's pixel layout at a
 * chosen depth and downsample factor. decodePng hands lodepng's decoder a SampleRows sink, which
 * copies each delivered row into one buffer. hostPixelsOf then reads every n-th row, and every
 * n-th pixel of it, from that buffer into a zeroed image sized by transparentPixels.
 */
#include "web/png_image.h"

#include <cstring>

#include "imageio/png_lodepng.h"

namespace stratova::web {

using hostmath::BitDepth;

namespace {

// The decoded samples as they arrive, kept whole.
class SampleRows final : public cli::DecodedRows {
 public:
  SampleRows() : DecodedRows(UINT64_MAX) {}
  void start(const std::string&, int width, int height) override {
    image.width = width;
    image.height = height;
  }
  void row(int y, hostmath::SampleType type, const void* samples) override {
    image.type = type;
    // Each pixel has four samples of one or two bytes, so it takes 8 bytes at 16 bits and 4 at 8
    // bits. For example, a width of 100 at 16 bits gives 800-byte rows.
    const size_t rowBytes = static_cast<size_t>(image.width) * (type == hostmath::SampleType::Uint16 ? 8 : 4);
    // The buffer is sized on the first row from the height start recorded, so start must come
    // before any row.
    if (image.samples.empty()) image.samples.resize(rowBytes * static_cast<size_t>(image.height));
    std::memcpy(image.samples.data() + rowBytes * static_cast<size_t>(y), samples, rowBytes);
  }
  DecodedImage image;
};

}  // namespace

DecodedImage decodePng(const unsigned char* bytes, size_t size, const std::string& shownAs) {
  SampleRows rows;
  cli::decodePng(shownAs, bytes, size, rows);
  return std::move(rows.image);
}

HostPixels hostPixelsOf(const DecodedImage& image, BitDepth depth, bool premultiplied, int32_t downsample) {
  // A downsample of 1, 0 or a negative number all mean full resolution.
  const int32_t n = downsample > 1 ? downsample : 1;
  HostPixels pixels = transparentPixels(image.width, image.height, depth, n);
  const size_t sampleBytes = image.type == hostmath::SampleType::Uint16 ? 8 : 4;
  const size_t pixelBytes = static_cast<size_t>(hostmath::bytesPerPixel(depth));
  for (int32_t y = 0; y < pixels.height; ++y) {
    // Output row y reads source row y*n. With n = 2, width 10 and 8-bit samples, output row 3
    // starts at byte 3*2*10*4 = 240.
    const unsigned char* from = image.samples.data() + static_cast<size_t>(y) * n * image.width * sampleBytes;
    unsigned char* to = pixels.bytes.data() + static_cast<size_t>(y) * pixels.rowBytes();
    if (n == 1) {
      hostmath::storeFileRow(depth, image.type, from, image.width, premultiplied, to);
      continue;
    }
    // Output pixel x is source pixel x*n of that row, converted one pixel at a time.
    for (int32_t x = 0; x < pixels.width; ++x)
      hostmath::storeFileRow(depth, image.type, from + static_cast<size_t>(x) * n * sampleBytes, 1,
                             premultiplied, to + x * pixelBytes);
  }
  return pixels;
}

HostPixels transparentPixels(int32_t width, int32_t height, BitDepth depth, int32_t downsample) {
  HostPixels pixels;
  pixels.width = hostmath::downsampledSide(width, downsample);
  pixels.height = hostmath::downsampledSide(height, downsample);
  pixels.depth = depth;
  // rowBytes uses the downsampled width, so the buffer matches the reduced size.
  pixels.bytes.assign(static_cast<size_t>(pixels.rowBytes()) * pixels.height, 0);
  return pixels;
}

}  // namespace stratova::web
