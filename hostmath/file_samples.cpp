/*
 * Converts rows between a file's R, G, B, A samples and the host's premultiplied A, R, G, B
 * pixels. The general path reads each sample as a float, premultiplies it unless the file already
 * is, and writes it with storeIn, with templates choosing the sample type and the depth. Both
 * 8-bit to 8-bit directions instead use tables built by running the general conversion over every
 * alpha and colour byte, so they give the same bytes.
 */
#include "hostmath/file_samples.h"

#include <memory>

namespace stratova::hostmath {

namespace {

// A file's R, G, B, A samples as premultiplied A, R, G, B floats.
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
  // A premultiplied file's colour passes through; a straight one is multiplied by alpha, so red
  // 1.0 at alpha 0.5 becomes 0.5.
  const float k = premultiplied ? 1.0f : rgba[3];
  argb[0] = rgba[3];
  argb[1] = rgba[0] * k;
  argb[2] = rgba[1] * k;
  argb[3] = rgba[2] * k;
}

template <SampleType T, BitDepth D>
void storeRow(const void* samples, int32_t width, bool premultiplied, unsigned char* row) {
  float argb[4];
  for (int32_t x = 0; x < width; ++x) {
    argbOf<T>(samples, x, premultiplied, argb);
    storeIn<D>(row, x, argb);
  }
}

// Turns the run-time depth into a template argument, so the per-pixel loop does not branch on
// depth.
template <SampleType T>
void storeRow(BitDepth depth, const void* samples, int32_t width, bool premultiplied, unsigned char* row) {
  if (depth == BitDepth::Float) return storeRow<T, BitDepth::Float>(samples, width, premultiplied, row);
  if (depth == BitDepth::Sixteen) return storeRow<T, BitDepth::Sixteen>(samples, width, premultiplied, row);
  storeRow<T, BitDepth::Eight>(samples, width, premultiplied, row);
}

// For every alpha byte a and colour byte c, the bytes a conversion of 8-bit pixels gives: colour[a][c] and
// alpha[a].
struct EightBitTable {
  // Indexed [alpha][colour]: each 8-bit colour result depends only on that colour byte and the
  // alpha byte, so 256 x 256 entries cover every case.
  unsigned char colour[256][256];
  unsigned char alpha[256];
};

// 8-bit samples into 8-bit host pixels, the commonest case, by table: what storeRow computes. Made once.
const EightBitTable& hostBytesTable(bool premultiplied) {
  static const auto tables = [] {
    // Two tables of about 64 KiB each are kept on the heap, index 0 straight and 1 premultiplied;
    // the static initializer runs once, even with concurrent first callers.
    auto made = std::make_unique<EightBitTable[]>(2);
    for (int p = 0; p < 2; ++p)
      for (int a = 0; a < 256; ++a)
        for (int c = 0; c < 256; ++c) {
          // A one-pixel row with colour c in the red slot and alpha a; only red is kept, as green
          // and blue convert the same way.
          const unsigned char rgba[4] = {static_cast<unsigned char>(c), 0, 0, static_cast<unsigned char>(a)};
          unsigned char argb[4];
          storeRow<SampleType::Uint8, BitDepth::Eight>(rgba, 1, p == 1, argb);
          made[p].colour[a][c] = argb[1];
          made[p].alpha[a] = argb[0];
        }
    return made;
  }();
  return tables[premultiplied ? 1 : 0];
}

// 8-bit host pixels as 8-bit file bytes, by table: what fileRgbaOf and quantizeChannel compute. Made once.
const EightBitTable& fileBytesTable(bool premultiplied) {
  static const auto tables = [] {
    auto made = std::make_unique<EightBitTable[]>(2);
    for (int p = 0; p < 2; ++p)
      for (int a = 0; a < 256; ++a) {
        for (int c = 0; c < 256; ++c) {
          const unsigned char pixel[4] = {static_cast<unsigned char>(a), static_cast<unsigned char>(c), 0, 0};
          float rgba[4];
          fileRgbaOf<BitDepth::Eight>(pixel, 0, p == 1, rgba);
          // For straight files this divides by alpha: alpha 128 with colour 64 gives 0.5, stored
          // as byte 128, and quotients above 1 are clamped by quantizeChannel.
          made[p].colour[a][c] = static_cast<unsigned char>(quantizeChannel(rgba[0], 255.0));
          made[p].alpha[a] = static_cast<unsigned char>(quantizeChannel(rgba[3], 255.0));
        }
      }
    return made;
  }();
  return tables[premultiplied ? 1 : 0];
}

}  // namespace

void storeFileRow(BitDepth depth, SampleType type, const void* samples, int32_t width, bool premultiplied,
                  unsigned char* row) {
  // One table row, chosen by the pixel's alpha byte, serves all three of its colour channels.
  if (type == SampleType::Uint8 && depth == BitDepth::Eight) {
    const EightBitTable& table = hostBytesTable(premultiplied);
    const auto* in = static_cast<const unsigned char*>(samples);
    for (int32_t x = 0; x < width; ++x, in += 4, row += 4) {
      const unsigned char* colour = table.colour[in[3]];
      // Input is R, G, B, A and output is A, R, G, B, hence the shuffled indices.
      row[0] = table.alpha[in[3]];
      row[1] = colour[in[0]];
      row[2] = colour[in[1]];
      row[3] = colour[in[2]];
    }
    return;
  }
  if (type == SampleType::Uint8)
    return storeRow<SampleType::Uint8>(depth, samples, width, premultiplied, row);
  if (type == SampleType::Uint16)
    return storeRow<SampleType::Uint16>(depth, samples, width, premultiplied, row);
  storeRow<SampleType::Float>(depth, samples, width, premultiplied, row);
}

void fileBytesOfRow8(const unsigned char* argb, int32_t width, bool premultiplied, unsigned char* rgba) {
  const EightBitTable& table = fileBytesTable(premultiplied);
  for (int32_t x = 0; x < width; ++x, argb += 4, rgba += 4) {
    // The reverse shuffle: alpha is byte 0 of the host pixel and byte 3 of the file pixel.
    const unsigned char* colour = table.colour[argb[0]];
    rgba[0] = colour[argb[1]];
    rgba[1] = colour[argb[2]];
    rgba[2] = colour[argb[3]];
    rgba[3] = table.alpha[argb[0]];
  }
}

}  // namespace stratova::hostmath
