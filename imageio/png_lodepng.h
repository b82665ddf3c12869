// PNG bytes decoded by lodepng, with the claims refused that no PNG of the host's may make: the Windows
// build's codec reads files through it, and the preview page's WebAssembly the bytes the browser read.
#pragma once

#include <lodepng.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "imageio/image_files.h"

namespace stratova::cli {

struct LodepngState {
  LodePNGState state;
  LodepngState() { lodepng_state_init(&state); }
  ~LodepngState() { lodepng_state_cleanup(&state); }
  LodepngState(const LodepngState&) = delete;
  LodepngState& operator=(const LodepngState&) = delete;
};

// The header of a PNG file of `fileSize` bytes from its first `size` bytes into `header`, with its size
// checked as the libpng build checks it: an empty image, one beyond the host's largest side, or one larger
// than its data can hold is refused (UsageError naming `shownAs`).
void inspectPng(const std::string& shownAs, const unsigned char* bytes, size_t size, uint64_t fileSize,
                LodepngState& header, unsigned& width, unsigned& height);

// Bytes per pixel of a decoded file as lodepng hands it over: RGBA of 8 or 16 bits.
inline unsigned decodedBytesPerPixel(const LodepngState& header) {
  return header.state.info_png.color.bitdepth == 16 ? 8 : 4;
}

// Decodes the whole file's bytes into `rows` (R, G, B, A samples of 8 bits, or of 16 when the file has 16,
// in the machine's byte order). Throws UsageError naming `shownAs` for what is not a readable PNG.
void decodePng(const std::string& shownAs, const unsigned char* bytes, size_t size, DecodedRows& rows);

}  // namespace stratova::cli
