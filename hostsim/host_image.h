// Images as the simulated host keeps and hands them out.
//
// Footage and solids are kept as premultiplied A, R, G, B floats at full resolution (SourcePixels). For a
// command the host makes a HostImage: the pixels in the project's depth, at the render's resolution, with
// the PF_EffectWorld record that the module sees. Every row is followed by padding (row bytes exceed the
// width times the pixel size, as in the real host) filled with a pattern, so that a module that ignores
// the row bytes reads wrong pixels and one that writes past a row's end is caught. Each image has its own
// padding, as in the real host: a module reading one image with another's row bytes reads wrong pixels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "hostmath/host_pixels.h"
#include "hostsim/image_bytes.h"
#include "sdk/effect_api.h"

namespace stratova::hostsim {

using BitDepth = hostmath::BitDepth;
using hostmath::bytesPerPixel;

PF_PixelFormat pixelFormatOf(BitDepth depth);
// 8, 16 or 32 to a depth; false for anything else.
bool bitDepthFromBits(int bits, BitDepth& depth);

// Premultiplied A, R, G, B floats, rows packed; no floats at all for a wholly transparent image, which
// then costs nothing to keep however large it is.
struct SourcePixels {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<float> argb;  // width x height x 4 floats, or empty: transparent

  bool transparentEverywhere() const { return argb.empty(); }

  static SourcePixels transparent(int32_t width, int32_t height);
  static SourcePixels solid(int32_t width, int32_t height, float a, float r, float g, float b);
  float* pixel(int32_t x, int32_t y) { return argb.data() + (static_cast<size_t>(y) * width + x) * 4; }
  const float* pixel(int32_t x, int32_t y) const {
    return argb.data() + (static_cast<size_t>(y) * width + x) * 4;
  }
};

class HostImage {
 public:
  HostImage() = default;
  // A transparent image: every pixel 0.
  HostImage(int32_t width, int32_t height, BitDepth depth);
  // An image whose pixels hold whatever the memory held, for a writer that sets every pixel before the
  // image is read (a decoder, a conversion, a render's output): no time is spent zero-filling and
  // first-touching pages that are overwritten anyway. The padding holds its pattern as in every image.
  static HostImage forOverwrite(int32_t width, int32_t height, BitDepth depth);
  HostImage(const HostImage&) = delete;
  HostImage& operator=(const HostImage&) = delete;
  HostImage(HostImage&& other) noexcept;
  HostImage& operator=(HostImage&& other) noexcept;

  // The source at 1/downsample resolution (nearest pixel), in the given depth: 8-bit and 16-bit values
  // are rounded from the clamped floats (full scale 255 and 32768), floats are copied.
  static HostImage fromSource(const SourcePixels& source, BitDepth depth, int32_t downsample = 1);

  PF_EffectWorld* world() { return &world_; }
  const PF_EffectWorld* world() const { return &world_; }
  int32_t width() const { return world_.width; }
  int32_t height() const { return world_.height; }
  BitDepth depth() const { return depth_; }
  unsigned char* row(int32_t y) { return bytes_.get() + static_cast<size_t>(y) * world_.rowbytes; }
  const unsigned char* row(int32_t y) const {
    return bytes_.get() + static_cast<size_t>(y) * world_.rowbytes;
  }

  // Channel c (0 = A) of pixel (x, y), as a float in the depth's full scale (8-bit 255 = 1, 16-bit 32768 =
  // 1).
  float channel(int32_t x, int32_t y, int c) const;
  // Channel c of pixel (x, y) as its raw value (8- and 16-bit) or float bits.
  double rawChannel(int32_t x, int32_t y, int c) const;
  // Every downsample-th pixel of every downsample-th row (nearest pixel, as fromSource picks them), in
  // the same depth: the pixels are copied unchanged.
  HostImage downsampled(int32_t downsample) const;
  // The whole image as premultiplied floats at this resolution.
  SourcePixels toSource() const;
  // True while every padding byte still holds the pattern it was made with.
  bool paddingIntact() const;

  static constexpr unsigned char kPadByte = 0xA7;  // what the padding after every row holds

 private:
  enum class Fill { Zero, None };
  HostImage(int32_t width, int32_t height, BitDepth depth, Fill fill);
  void refreshRecord();

  BitDepth depth_ = BitDepth::Eight;
  ImageBytes bytes_;
  PF_EffectWorld world_{};
};

}  // namespace stratova::hostsim
