/*
 * Converts between decoded image files and the host's pixels. sourcePixelsOf turns a decoded
 * file's R, G, B, A floats into premultiplied A, R, G, B footage. readHostImage decodes a file row
 * by row into a HostImage through HostImageRows. fileRowsOf hands a rendered HostImage back to a
 * writer as rows converted on demand.
 */
#include "imageio/file_pixels.h"

#include <memory>
#include <utility>

#include "imageio/image_memory.h"

namespace stratova::cli {

hostsim::SourcePixels sourcePixelsOf(FileImage&& file, bool premultiplied) {
  // Reordered in place, pixel by pixel: the decoded floats become the footage without a second copy.
  std::vector<float>& v = file.rgba;
  // Each pixel is read into locals before its slots are overwritten. Straight colour is multiplied
  // by alpha: (1, 0.5, 0, 0.5) becomes (0.5, 0.5, 0.25, 0).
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

template <hostsim::BitDepth Depth>
void fillRow(const hostsim::HostImage& image, int y, bool premultiplied, float* rgba) {
  const unsigned char* row = image.row(y);
  for (int32_t x = 0; x < image.width(); ++x, rgba += 4)
    hostmath::fileRgbaOf<Depth>(row, x, premultiplied, rgba);
}

}  // namespace

ImageRows fileRowsOf(const hostsim::HostImage& image, bool premultiplied) {
  using hostsim::BitDepth;
  // The depth is picked once per image as a template argument, so rows convert without a per-pixel
  // branch. Any depth other than Sixteen or Float takes the eight-bit path.
  void (*fill)(const hostsim::HostImage&, int, bool, float*) = fillRow<BitDepth::Eight>;
  if (image.depth() == BitDepth::Sixteen) fill = fillRow<BitDepth::Sixteen>;
  if (image.depth() == BitDepth::Float) fill = fillRow<BitDepth::Float>;
  ImageRows rows{image.width(),
                 image.height(),
                 [&image, premultiplied, fill](int y, float* rgba) { fill(image, y, premultiplied, rgba); },
                 {}};
  // Eight-bit images also offer whole rows as bytes; fill8 stays empty otherwise. Both lambdas
  // hold the image by reference.
  if (image.depth() == BitDepth::Eight)
    rows.fill8 = [&image, premultiplied](int y, unsigned char* rgba) {
      hostmath::fileBytesOfRow8(image.row(y), image.width(), premultiplied, rgba);
    };
  return rows;
}

namespace {

// The rows of a file, converted into the host's image as they arrive.
class HostImageRows final : public DecodedRows {
 public:
  HostImageRows(hostsim::BitDepth depth, bool premultiplied, uint64_t memoryLimit)
      : DecodedRows(memoryLimit), depth_(depth), premultiplied_(premultiplied) {}
  void start(const std::string& path, int width, int height) override {
    const auto bytes = static_cast<uint64_t>(hostsim::bytesPerPixel(depth_));
    // The image is refused by its size before it is allocated, so an oversized claim costs no
    // memory.
    checkImageMemory(path, width, height, hostImageBytes(width, height, bytes), memoryLimit());
    image = hostsim::HostImage::forOverwrite(width, height, depth_);
  }
  void row(int y, SampleType type, const void* rgba) override {
    hostmath::storeFileRow(depth_, type, rgba, image.width(), premultiplied_, image.row(y));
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
