#include "imageio/file_pixels.h"

#include <memory>
#include <utility>

#include "imageio/image_memory.h"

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

// Pixel x of a row as a file's R, G, B, A floats. Straight colour is not clamped: a float file keeps
// values above 1, and integer files clamp as they quantize.
template <hostsim::BitDepth Depth>
void fillPixel(const unsigned char* row, int32_t x, bool premultiplied, float* rgba) {
  const float a = hostsim::HostImage::channelIn<Depth>(row, x, 0);
  for (int c = 1; c < 4; ++c) {
    const float v = hostsim::HostImage::channelIn<Depth>(row, x, c);
    rgba[c - 1] = premultiplied ? v : (a > 0.0f ? v / a : 0.0f);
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

namespace {

// A file's R, G, B, A samples as the premultiplied A, R, G, B floats sourcePixelsOf makes of them.
template <SampleType T>
void argbOf(const void* samples, int32_t x, bool premultiplied, float* argb) {
  float rgba[4];
  for (int c = 0; c < 4; ++c) {
    const size_t i = 4 * static_cast<size_t>(x) + static_cast<size_t>(c);
    if constexpr (T == SampleType::Float) {
      rgba[c] = static_cast<const float*>(samples)[i];
    } else if constexpr (T == SampleType::Uint16) {
      rgba[c] = static_cast<float>(static_cast<const uint16_t*>(samples)[i] / 65535.0);
    } else {
      rgba[c] = static_cast<float>(static_cast<const unsigned char*>(samples)[i] / 255.0);
    }
  }
  const float k = premultiplied ? 1.0f : rgba[3];
  argb[0] = rgba[3];
  argb[1] = rgba[0] * k;
  argb[2] = rgba[1] * k;
  argb[3] = rgba[2] * k;
}

template <SampleType T, hostsim::BitDepth D>
void storeRow(const void* samples, int32_t width, bool premultiplied, unsigned char* row) {
  float argb[4];
  for (int32_t x = 0; x < width; ++x) {
    argbOf<T>(samples, x, premultiplied, argb);
    hostsim::HostImage::storeIn<D>(row, x, argb);
  }
}

template <SampleType T>
void storeRow(hostsim::BitDepth depth, const void* samples, int32_t width, bool premultiplied,
              unsigned char* row) {
  using hostsim::BitDepth;
  if (depth == BitDepth::Float) return storeRow<T, BitDepth::Float>(samples, width, premultiplied, row);
  if (depth == BitDepth::Sixteen) return storeRow<T, BitDepth::Sixteen>(samples, width, premultiplied, row);
  storeRow<T, BitDepth::Eight>(samples, width, premultiplied, row);
}

// 8-bit samples into an 8-bit image, the commonest case, by table: for every alpha byte a and colour
// byte c, the stored colour[a][c] and alpha[a] that storeRow computes. Made once.
struct EightBitPixels {
  unsigned char colour[256][256];
  unsigned char alpha[256];
};

const EightBitPixels& eightBitPixels(bool premultiplied) {
  static const auto tables = [] {
    auto made = std::make_unique<EightBitPixels[]>(2);
    for (int p = 0; p < 2; ++p)
      for (int a = 0; a < 256; ++a) {
        for (int c = 0; c < 256; ++c) {
          const unsigned char rgba[4] = {static_cast<unsigned char>(c), 0, 0, static_cast<unsigned char>(a)};
          unsigned char argb[4];
          storeRow<SampleType::Uint8, hostsim::BitDepth::Eight>(rgba, 1, p == 1, argb);
          made[p].colour[a][c] = argb[1];
          made[p].alpha[a] = argb[0];
        }
      }
    return made;
  }();
  return tables[premultiplied ? 1 : 0];
}

// The rows of a file, converted into the host's image as they arrive.
class HostImageRows final : public DecodedRows {
 public:
  HostImageRows(hostsim::BitDepth depth, bool premultiplied, uint64_t memoryLimit)
      : DecodedRows(memoryLimit), depth_(depth), premultiplied_(premultiplied) {}
  void start(const std::string& path, int width, int height) override {
    const auto bytes = static_cast<uint64_t>(hostsim::bytesPerPixel(depth_));
    checkImageMemory(path, width, height, hostImageBytes(width, height, bytes), memoryLimit());
    image = hostsim::HostImage::forOverwrite(width, height, depth_);
  }
  void row(int y, SampleType type, const void* rgba) override {
    unsigned char* out = image.row(y);
    if (type == SampleType::Uint8 && depth_ == hostsim::BitDepth::Eight) {
      const EightBitPixels& table = eightBitPixels(premultiplied_);
      const auto* in = static_cast<const unsigned char*>(rgba);
      for (int32_t x = 0; x < image.width(); ++x, in += 4, out += 4) {
        const unsigned char* colour = table.colour[in[3]];
        out[0] = table.alpha[in[3]];
        out[1] = colour[in[0]];
        out[2] = colour[in[1]];
        out[3] = colour[in[2]];
      }
      return;
    }
    if (type == SampleType::Uint8)
      return storeRow<SampleType::Uint8>(depth_, rgba, image.width(), premultiplied_, out);
    if (type == SampleType::Uint16)
      return storeRow<SampleType::Uint16>(depth_, rgba, image.width(), premultiplied_, out);
    storeRow<SampleType::Float>(depth_, rgba, image.width(), premultiplied_, out);
  }
  hostsim::HostImage image;

 private:
  hostsim::BitDepth depth_;
  bool premultiplied_;
};

}  // namespace

hostsim::HostImage readHostImage(const std::string& path, hostsim::BitDepth depth, bool premultiplied,
                                 uint64_t memoryLimit) {
  HostImageRows rows(depth, premultiplied, memoryLimit);
  readImageFile(path, rows);
  return std::move(rows.image);
}

}  // namespace stratova::cli
