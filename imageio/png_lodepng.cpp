/*
 * Reads a PNG's header to refuse images whose claimed size its data cannot hold, then decodes it
 * with lodepng into RGBA rows passed to DecodedRows one at a time. A header state serves the
 * checks and the bit depth; a second state decodes at 8 bits, or at 16 for 16-bit files.
 */
#include "imageio/png_lodepng.h"

#include <cstdlib>
#include <memory>
#include <vector>

#include "imageio/image_codecs.h"
#include "imageio/tool_errors.h"

namespace stratova::cli {

void inspectPng(const std::string& shownAs, const unsigned char* bytes, size_t size, uint64_t fileSize,
                LodepngState& header, unsigned& width, unsigned& height) {
  if (const unsigned error = lodepng_inspect(&width, &height, &header.state, bytes, size))
    throw UsageError(shownAs + ": not a readable PNG (" + lodepng_error_text(error) + ")");
  checkImageSize(shownAs, width, height);
  // A short file cannot hold a huge picture: refuse the claim before decoding.
  const uint64_t rowBytes = (uint64_t{width} * lodepng_get_bpp(&header.state.info_png.color) + 7) / 8;
  const uint64_t storedBytes = uint64_t{height} * (rowBytes + 1);  // one filter byte per row
  if (storedBytes > fileSize * kMaxDeflateRatio)
    throw UsageError(shownAs + ": truncated or corrupt PNG (its header claims " + std::to_string(width) + " x " +
                     std::to_string(height) + " pixels, more than its " + std::to_string(fileSize) +
                     " bytes of data can hold)");
}

void decodePng(const std::string& shownAs, const unsigned char* bytes, size_t size, DecodedRows& rows) {
  LodepngState header;
  unsigned width = 0, height = 0;
  inspectPng(shownAs, bytes, size, size, header, width, height);
  rows.start(shownAs, static_cast<int>(width), static_cast<int>(height));
  // Every depth other than 16 decodes to 8 bits, so 1, 2 and 4-bit files come out widened.
  const unsigned bitDepth = header.state.info_png.color.bitdepth == 16 ? 16 : 8;

  LodepngState decoder;
  decoder.state.info_raw.colortype = LCT_RGBA;
  decoder.state.info_raw.bitdepth = bitDepth;
  unsigned char* decoded = nullptr;
  const unsigned error = lodepng_decode(&decoded, &width, &height, &decoder.state, bytes, size);
  // Owns lodepng's buffer so std::free releases it even when the check below throws.
  const std::unique_ptr<unsigned char, void (*)(void*)> pixels(decoded, std::free);
  if (error != 0 || pixels == nullptr)
    throw UsageError(shownAs + ": truncated or corrupt PNG (" + lodepng_error_text(error) + ")");

  const size_t channels = static_cast<size_t>(width) * 4;
  std::vector<uint16_t> wide(bitDepth == 16 ? channels : 0);
  for (unsigned y = 0; y < height; ++y) {
    const unsigned char* p = pixels.get() + channels * (bitDepth / 8) * y;
    if (bitDepth == 8) {
      rows.row(static_cast<int>(y), SampleType::Uint8, p);
      continue;
    }
    for (size_t i = 0; i < channels; ++i)
      wide[i] = static_cast<uint16_t>(p[2 * i] << 8 | p[2 * i + 1]);  // big-endian samples
    rows.row(static_cast<int>(y), SampleType::Uint16, wide.data());
  }
}

}  // namespace stratova::cli
