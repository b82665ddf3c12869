/*
 * Builds the host's images: each HostImage allocates rows of pixels in its depth, each row
 * followed by padding filled with kPadByte, and keeps its PF_EffectWorld record pointing at those
 * bytes. fromSource converts premultiplied float SourcePixels to a depth at a downsample,
 * downsampled picks every n-th pixel of an existing image, and toSource turns an image back into
 * floats. paddingIntact checks the padding after a module has written. Moves re-point the record
 * at the moved bytes.
 */
#include "hostsim/host_image.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <utility>

namespace stratova::hostsim {

namespace {
// The padding of the next image made: each image has its own (16 to 112 bytes, a multiple of 16, the
// next of seven values for each image), so the images of one render (input, source, output) differ and a
// module reading one image with another's row bytes reads wrong pixels.
int32_t nextRowPadding() {
  // A static atomic counter, so images made on several render threads at once still step through
  // the sequence; relaxed order is enough because only the count matters.
  static std::atomic<uint32_t> made{0};
  // Counter 0 gives 16 * (1 + 0) = 16 bytes, counter 6 gives 112, and counter 7 wraps back to 16.
  return 16 * static_cast<int32_t>(1 + made.fetch_add(1, std::memory_order_relaxed) % 7);
}
}  // namespace

PF_PixelFormat pixelFormatOf(BitDepth depth) {
  switch (depth) {
    case BitDepth::Sixteen:
      return PF_PixelFormat_ARGB64;
    case BitDepth::Float:
      return PF_PixelFormat_ARGB128;
    case BitDepth::Eight:
      // Eight leaves the switch and gets the ARGB32 return below.
      break;
  }
  return PF_PixelFormat_ARGB32;
}

bool bitDepthFromBits(int bits, BitDepth& depth) {
  if (bits != 8 && bits != 16 && bits != 32) return false;
  // The cast relies on each BitDepth's value being its bit count, which the check above limits to
  // 8, 16 or 32.
  depth = static_cast<BitDepth>(bits);
  return true;
}

SourcePixels SourcePixels::transparent(int32_t width, int32_t height) {
  // argb stays empty, so the image counts as transparent without allocating any floats.
  SourcePixels s;
  s.width = width;
  s.height = height;
  return s;
}

SourcePixels SourcePixels::solid(int32_t width, int32_t height, float a, float r, float g, float b) {
  SourcePixels s = transparent(width, height);
  s.argb.resize(static_cast<size_t>(width) * height * 4);
  for (size_t i = 0; i < s.argb.size(); i += 4) {
    s.argb[i] = a;
    // Colours are stored premultiplied: a = 0.5 with r = 1 stores 0.5 in the red slot.
    s.argb[i + 1] = r * a;
    s.argb[i + 2] = g * a;
    s.argb[i + 3] = b * a;
  }
  return s;
}

HostImage::HostImage(int32_t width, int32_t height, BitDepth depth)
    : HostImage(width, height, depth, Fill::Zero) {}

HostImage HostImage::forOverwrite(int32_t width, int32_t height, BitDepth depth) {
  return HostImage(width, height, depth, Fill::None);
}

HostImage::HostImage(int32_t width, int32_t height, BitDepth depth, Fill fill) : depth_(depth) {
  // Negative sizes clamp to 0; a 0 size allocates nothing, and refreshRecord then sets data to
  // null.
  world_.width = std::max(width, 0);
  world_.height = std::max(height, 0);
  const int32_t rowPixels = world_.width * bytesPerPixel(depth);
  const int32_t padding = nextRowPadding();
  // A 10-pixel-wide 8-bit row, at 4 bytes a pixel, has 40 pixel bytes; with 32 bytes of padding,
  // rowbytes is 72.
  world_.rowbytes = rowPixels + padding;
  const size_t size = static_cast<size_t>(world_.rowbytes) * world_.height;
  if (size > 0) bytes_ = allocateImageBytes(size);
  for (int32_t y = 0; y < world_.height; ++y) {
    // Fill::None leaves the pixel bytes as allocated, but the padding is written in every case so
    // paddingIntact can check it.
    if (fill == Fill::Zero) std::memset(row(y), 0, rowPixels);
    std::memset(row(y) + rowPixels, kPadByte, padding);
  }
  world_.world_flags = PF_WorldFlag_WRITEABLE | (depth == BitDepth::Eight ? 0 : PF_WorldFlag_DEEP);
  world_.pix_aspect_ratio = {1, 1};
  refreshRecord();
}

HostImage::HostImage(HostImage&& other) noexcept
    : depth_(other.depth_), bytes_(std::move(other.bytes_)), world_(other.world_) {
  // The record's data pointer must follow the moved bytes. The source's record is reset so it
  // reports 0 x 0 with no data.
  refreshRecord();
  other.world_ = PF_EffectWorld{};
}

HostImage& HostImage::operator=(HostImage&& other) noexcept {
  depth_ = other.depth_;
  bytes_ = std::move(other.bytes_);
  world_ = other.world_;
  refreshRecord();
  other.world_ = PF_EffectWorld{};
  return *this;
}

void HostImage::refreshRecord() {
  world_.data = bytes_ ? reinterpret_cast<PF_PixelPtr>(bytes_.get()) : nullptr;
  world_.extent_hint = {0, 0, world_.width, world_.height};
}

HostImage HostImage::fromSource(const SourcePixels& source, BitDepth depth, int32_t downsample) {
  // A downsample below 1 counts as 1.
  const int32_t n = std::max(downsample, 1);
  const int32_t width = hostmath::downsampledSide(source.width, n);
  const int32_t height = hostmath::downsampledSide(source.height, n);
  // A transparent source skips per-pixel conversion, because the zero-filled image already holds
  // its result.
  if (source.transparentEverywhere()) return HostImage(width, height, depth);  // every pixel 0
  HostImage image = forOverwrite(width, height, depth);
  // The store function is picked once per image, not once per pixel.
  void (*store)(unsigned char*, int32_t, const float*) = hostmath::storeIn<BitDepth::Eight>;
  if (depth == BitDepth::Sixteen) store = hostmath::storeIn<BitDepth::Sixteen>;
  if (depth == BitDepth::Float) store = hostmath::storeIn<BitDepth::Float>;
  for (int32_t y = 0; y < image.height(); ++y) {
    unsigned char* row = image.row(y);
    // Nearest pixel: with n = 2, output pixel (3, 1) reads source pixel (6, 2).
    for (int32_t x = 0; x < image.width(); ++x) store(row, x, source.pixel(x * n, y * n));
  }
  return image;
}

HostImage HostImage::downsampled(int32_t downsample) const {
  const int32_t n = std::max(downsample, 1);
  HostImage image =
      forOverwrite(hostmath::downsampledSide(width(), n), hostmath::downsampledSide(height(), n), depth_);
  const size_t pixelBytes = static_cast<size_t>(bytesPerPixel(depth_));
  for (int32_t y = 0; y < image.height(); ++y) {
    const unsigned char* from = row(y * n);
    unsigned char* to = image.row(y);
    if (n == 1) {
      // Only the pixel bytes are copied; the new image keeps its own padding.
      std::memcpy(to, from, pixelBytes * static_cast<size_t>(image.width()));
      continue;
    }
    for (int32_t x = 0; x < image.width(); ++x)
      std::memcpy(to + pixelBytes * x, from + pixelBytes * static_cast<size_t>(x) * n, pixelBytes);
  }
  return image;
}

bool HostImage::paddingIntact() const {
  const int32_t rowPixels = world_.width * bytesPerPixel(depth_);
  for (int32_t y = 0; y < world_.height; ++y) {
    const unsigned char* pad = row(y) + rowPixels;
    for (int32_t i = 0; i < world_.rowbytes - rowPixels; ++i)
      if (pad[i] != kPadByte) return false;
  }
  return true;
}

double HostImage::rawChannel(int32_t x, int32_t y, int c) const {
  const unsigned char* r = row(y);
  if (depth_ == BitDepth::Float) {
    float v;
    // Float channels take 4 bytes each and are read through memcpy rather than a cast pointer.
    std::memcpy(&v, r + (4 * x + c) * 4, 4);
    return v;
  }
  if (depth_ == BitDepth::Sixteen) {
    uint16_t v;
    std::memcpy(&v, r + (4 * x + c) * 2, 2);
    return v;
  }
  return r[4 * x + c];
}

float HostImage::channel(int32_t x, int32_t y, int c) const {
  switch (depth_) {
    case BitDepth::Float:
      return hostmath::channelIn<BitDepth::Float>(row(y), x, c);
    case BitDepth::Sixteen:
      return hostmath::channelIn<BitDepth::Sixteen>(row(y), x, c);
    case BitDepth::Eight:
      break;
  }
  return hostmath::channelIn<BitDepth::Eight>(row(y), x, c);
}

SourcePixels HostImage::toSource() const {
  SourcePixels s = SourcePixels::transparent(width(), height());
  // argb is always filled here, so the result never counts as transparentEverywhere, even when
  // every pixel is 0.
  s.argb.resize(static_cast<size_t>(width()) * height() * 4);
  for (int32_t y = 0; y < height(); ++y)
    for (int32_t x = 0; x < width(); ++x)
      for (int c = 0; c < 4; ++c) s.pixel(x, y)[c] = channel(x, y, c);
  return s;
}

}  // namespace stratova::hostsim
