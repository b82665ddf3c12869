#include "web/png_image.h"

#include <lodepng.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "imageio/image_codecs.h"
#include "imageio/image_files.h"
#include "imageio/tool_errors.h"

namespace stratova::web {

using cli::UsageError;
using hostmath::BitDepth;

namespace {

struct LodepngState {
  LodePNGState state;
  LodepngState() { lodepng_state_init(&state); }
  ~LodepngState() { lodepng_state_cleanup(&state); }
  LodepngState(const LodepngState&) = delete;
  LodepngState& operator=(const LodepngState&) = delete;
};

}  // namespace

DecodedImage decodePng(const unsigned char* bytes, size_t size, const std::string& shownAs) {
  LodepngState header;
  unsigned width = 0, height = 0;
  if (const unsigned error = lodepng_inspect(&width, &height, &header.state, bytes, size))
    throw UsageError(shownAs + ": not a readable PNG (" + lodepng_error_text(error) + ")");
  if (width > static_cast<unsigned>(cli::kMaxImageSide) || height > static_cast<unsigned>(cli::kMaxImageSide))
    throw UsageError(shownAs + ": " + std::to_string(width) + " x " + std::to_string(height) +
                     " is larger than the host's limit of 30000 x 30000");
  // A short file cannot hold a huge picture: the claim is refused before decoding.
  const uint64_t rowBytes = (uint64_t{width} * lodepng_get_bpp(&header.state.info_png.color) + 7) / 8;
  if (uint64_t{height} * (rowBytes + 1) > uint64_t{size} * cli::kMaxDeflateRatio)
    throw UsageError(shownAs + ": truncated or corrupt PNG (its header claims " + std::to_string(width) +
                     " x " + std::to_string(height) + " pixels, more than its " + std::to_string(size) +
                     " bytes of data can hold)");
  const unsigned bitDepth = header.state.info_png.color.bitdepth == 16 ? 16 : 8;
  LodepngState decoder;
  decoder.state.info_raw.colortype = LCT_RGBA;
  decoder.state.info_raw.bitdepth = bitDepth;
  unsigned char* decoded = nullptr;
  const unsigned error = lodepng_decode(&decoded, &width, &height, &decoder.state, bytes, size);
  const std::unique_ptr<unsigned char, void (*)(void*)> pixels(decoded, std::free);
  if (error != 0 || pixels == nullptr)
    throw UsageError(shownAs + ": truncated or corrupt PNG (" + lodepng_error_text(error) + ")");

  DecodedImage image;
  image.width = static_cast<int32_t>(width);
  image.height = static_cast<int32_t>(height);
  image.type = bitDepth == 16 ? hostmath::SampleType::Uint16 : hostmath::SampleType::Uint8;
  const size_t count = size_t{width} * height * 4 * (bitDepth / 8);
  image.samples.assign(pixels.get(), pixels.get() + count);
  if (bitDepth == 16)
    for (size_t i = 0; i < count; i += 2) {  // the file's samples are big-endian
      const auto v = static_cast<uint16_t>(pixels.get()[i] << 8 | pixels.get()[i + 1]);
      std::memcpy(image.samples.data() + i, &v, 2);
    }
  return image;
}

HostPixels hostPixelsOf(const DecodedImage& image, BitDepth depth, bool premultiplied, int32_t downsample) {
  const int32_t n = downsample > 1 ? downsample : 1;
  HostPixels pixels = transparentPixels(image.width, image.height, depth, n);
  const size_t sampleBytes = image.type == hostmath::SampleType::Uint16 ? 8 : 4;
  const size_t pixelBytes = static_cast<size_t>(hostmath::bytesPerPixel(depth));
  for (int32_t y = 0; y < pixels.height; ++y) {
    const unsigned char* from = image.samples.data() + static_cast<size_t>(y) * n * image.width * sampleBytes;
    unsigned char* to = pixels.bytes.data() + static_cast<size_t>(y) * pixels.rowBytes();
    if (n == 1) {
      hostmath::storeFileRow(depth, image.type, from, image.width, premultiplied, to);
      continue;
    }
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
  pixels.bytes.assign(static_cast<size_t>(pixels.rowBytes()) * pixels.height, 0);
  return pixels;
}

}  // namespace stratova::web
