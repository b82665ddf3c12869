#include "imageio/file_pixels.h"

#include <algorithm>
#include <memory>
#include <utility>

namespace stratova::cli {

hostsim::SourcePixels sourcePixelsOf(FileImage&& file, bool premultiplied) {
  // Reordered in place, pixel by pixel: the decoded floats become the footage without a second copy.
  std::vector<float>& v = file.rgba;
  for (size_t i = 0; i + 3 < v.size(); i += 4) {
    const float r = v[i], g = v[i + 1], b = v[i + 2], a = v[i + 3];
    const float k = premultiplied ? 1.0f : a;
    v[i] = a;
    v[i + 1] = r * k;
    v[i + 2] = g * k;
    v[i + 3] = b * k;
  }
  hostsim::SourcePixels s;
  s.width = file.width;
  s.height = file.height;
  s.argb = std::move(v);
  return s;
}

hostsim::SourcePixels sourcePixelsOf(const FileImage& file, bool premultiplied) {
  FileImage copy = file;
  return sourcePixelsOf(std::move(copy), premultiplied);
}

namespace {

// Pixel x of a row as a file's R, G, B, A floats.
template <hostsim::BitDepth Depth>
void fillPixel(const unsigned char* row, int32_t x, bool premultiplied, float* rgba) {
  const float a = hostsim::HostImage::channelIn<Depth>(row, x, 0);
  for (int c = 1; c < 4; ++c) {
    const float v = hostsim::HostImage::channelIn<Depth>(row, x, c);
    rgba[c - 1] = premultiplied ? v : (a > 0.0f ? std::min(v / a, 1.0f) : 0.0f);
  }
  rgba[3] = a;
}

template <hostsim::BitDepth Depth>
void fillRow(const hostsim::HostImage& image, int y, bool premultiplied, float* rgba) {
  const unsigned char* row = image.row(y);
  for (int32_t x = 0; x < image.width(); ++x, rgba += 4) fillPixel<Depth>(row, x, premultiplied, rgba);
}

// The file bytes of 8-bit pixels, as fillRow's floats quantized: for every alpha byte a and colour byte c,
// colour[a][c] and alpha[a]. Made once, the first time an 8-bit image is written.
struct EightBitBytes {
  unsigned char colour[256][256];
  unsigned char alpha[256];
};

const EightBitBytes& eightBitBytes(bool premultiplied) {
  static const auto tables = [] {
    auto made = std::make_unique<EightBitBytes[]>(2);
    for (int p = 0; p < 2; ++p)
      for (int a = 0; a < 256; ++a) {
        const unsigned char pixel[4] = {static_cast<unsigned char>(a), 0, 0, 0};
        for (int c = 0; c < 256; ++c) {
          const unsigned char colour[4] = {static_cast<unsigned char>(a), static_cast<unsigned char>(c), 0,
                                           0};
          float rgba[4];
          fillPixel<hostsim::BitDepth::Eight>(colour, 0, p == 1, rgba);
          made[p].colour[a][c] = static_cast<unsigned char>(quantizeChannel(rgba[0], 255.0));
        }
        float rgba[4];
        fillPixel<hostsim::BitDepth::Eight>(pixel, 0, p == 1, rgba);
        made[p].alpha[a] = static_cast<unsigned char>(quantizeChannel(rgba[3], 255.0));
      }
    return made;
  }();
  return tables[premultiplied ? 1 : 0];
}

}  // namespace

ImageRows fileRowsOf(const hostsim::HostImage& image, bool premultiplied) {
  using hostsim::BitDepth;
  void (*fill)(const hostsim::HostImage&, int, bool, float*) = fillRow<BitDepth::Eight>;
  if (image.depth() == BitDepth::Sixteen) fill = fillRow<BitDepth::Sixteen>;
  if (image.depth() == BitDepth::Float) fill = fillRow<BitDepth::Float>;
  ImageRows rows{image.width(),
                 image.height(),
                 [&image, premultiplied, fill](int y, float* rgba) { fill(image, y, premultiplied, rgba); },
                 {}};
  if (image.depth() == BitDepth::Eight)
    rows.fill8 = [&image, &bytes = eightBitBytes(premultiplied)](int y, unsigned char* rgba) {
      const unsigned char* argb = image.row(y);
      for (int32_t x = 0; x < image.width(); ++x, argb += 4, rgba += 4) {
        const unsigned char* colour = bytes.colour[argb[0]];
        rgba[0] = colour[argb[1]];
        rgba[1] = colour[argb[2]];
        rgba[2] = colour[argb[3]];
        rgba[3] = bytes.alpha[argb[0]];
      }
    };
  return rows;
}

}  // namespace stratova::cli
