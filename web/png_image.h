// A PNG file given as bytes (the page reads it with the File API), decoded by lodepng into its samples, and
// those samples as the host's pixels: the simulated host decodes a source file into the project's depth at
// full resolution, and a render at 1/n resolution sees every n-th pixel of every n-th row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/float_image.h"
#include "hostmath/file_samples.h"

namespace stratova::web {

// R, G, B, A samples of 8 or 16 bits (16-bit ones in the machine's byte order), rows packed.
struct DecodedImage {
  int32_t width = 0, height = 0;
  hostmath::SampleType type = hostmath::SampleType::Uint8;
  std::vector<unsigned char> samples;
};

// Refuses (UsageError naming `shownAs`) what is not a PNG the tools read: no PNG, a damaged one, or one
// larger than the host's largest image.
DecodedImage decodePng(const unsigned char* bytes, size_t size, const std::string& shownAs);

// An image in the host's layout: rows of premultiplied A, R, G, B in one depth, packed.
struct HostPixels {
  int32_t width = 0, height = 0;
  hostmath::BitDepth depth = hostmath::BitDepth::Eight;
  std::vector<unsigned char> bytes;

  std::ptrdiff_t rowBytes() const {
    return static_cast<std::ptrdiff_t>(width) * hostmath::bytesPerPixel(depth);
  }
  ImageView view() const { return {width, height, rowBytes(), const_cast<unsigned char*>(bytes.data())}; }
};

// The decoded image as the host keeps it in `depth` (colour multiplied by alpha unless the file is
// premultiplied), at 1/downsample resolution.
HostPixels hostPixelsOf(const DecodedImage& image, hostmath::BitDepth depth, bool premultiplied,
                        int32_t downsample);

// A transparent image (every byte 0) of that size at 1/downsample resolution.
HostPixels transparentPixels(int32_t width, int32_t height, hostmath::BitDepth depth, int32_t downsample);

}  // namespace stratova::web
