// Reading and writing image files: PNG (8 or 16 bits per channel) with libpng, OpenEXR (half or float)
// with the OpenEXR library; on Windows PNG with lodepng and no OpenEXR. Every failure names the file and the
// reason: a UsageError for a file that cannot be read or an output that cannot be asked for, a RenderError
// when writing fails. Paths are UTF-8 on every platform.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "hostmath/file_samples.h"

namespace stratova::cli {

// The host's largest image side.
inline constexpr int kMaxImageSide = 30000;

// R, G, B, A floats per pixel, rows top first, in [0, 1] for integer files; colour related to alpha as
// the file stores it (straight or premultiplied, which only the caller knows).
struct FileImage {
  int width = 0;
  int height = 0;
  std::vector<float> rgba;
};

// An image handed to a writer one row at a time, so that no whole-image copy is made for it: fill(y, rgba)
// writes row y's width x 4 floats, laid out as in FileImage. Writers ask for every row once, top first.
struct ImageRows {
  int width = 0;
  int height = 0;
  std::function<void(int y, float* rgba)> fill;
  // Optional, a faster way to the same 8-bit bytes: row y as quantizeChannel(v, 255) of fill's floats.
  std::function<void(int y, unsigned char* rgba)> fill8;
};
ImageRows rowsOf(const FileImage& image);

using hostmath::quantizeChannel;

// Row y as a file stores it: 8-bit channels, or 16-bit ones (bits 16 or 32) in the machine's byte order.
// `floats` is scratch space for one row of floats.
void quantizedRow(const ImageRows& image, int y, int bits, std::vector<float>& floats, unsigned char* out);

enum class FileFormat { Png, Exr };

// What this build's codecs read and write, for refusals and help texts (each codec build defines them).
bool openExrSupported();
struct ImageFormatHelp {
  const char* sources;           // e.g. "PNG or OpenEXR"
  const char* outputExtensions;  // e.g. ".png or .exr"
  const char* outputFormats;     // a paragraph: what each extension writes at each --bpc
};
const ImageFormatHelp& imageFormatHelp();

// The format an output path asks for by its extension (.png or .exr, any case).
FileFormat outputFormatFor(const std::string& path);

// Images whose decoded pixels would exceed `memoryLimit` bytes are refused (MemoryLimitError) before
// they are decoded.
FileImage readImageFile(const std::string& path, uint64_t memoryLimit = UINT64_MAX);

using hostmath::SampleType;

// Where a reader puts the pixels it decodes, so that they go straight into the image that keeps them.
// start() is called once, after the file's header has passed every check and before the reader takes any
// memory for pixels; it allocates what the rows go into, or refuses the image (MemoryLimitError) when that
// would exceed memoryLimit(). Then row() is called for every row, top first.
class DecodedRows {
 public:
  explicit DecodedRows(uint64_t memoryLimit) : memoryLimit_(memoryLimit) {}
  virtual ~DecodedRows() = default;
  uint64_t memoryLimit() const { return memoryLimit_; }
  virtual void start(const std::string& path, int width, int height) = 0;
  virtual void row(int y, SampleType type, const void* rgba) = 0;

 private:
  uint64_t memoryLimit_;
};
void readImageFile(const std::string& path, DecodedRows& rows);

// An image file's size from its header, and what reading it takes beyond the decoded pixels (the codec's
// own copy of the pixels, the file's bytes), so that what a render needs can be told before any file is
// read whole. Bad files are refused as readImageFile refuses them.
struct ImageHeader {
  int width = 0;
  int height = 0;
  uint64_t readingBytes = 0;
};
ImageHeader readImageHeader(const std::string& path);

// What writing an image of that size takes beyond the image itself, in this build's codecs.
uint64_t imageWritingBytes(FileFormat format, int width, int height, int bits);

// PNG: 8 bits when bits is 8, otherwise 16. OpenEXR: float when bits is 32, otherwise half. The file is
// written under a temporary name, checked to its end and renamed into place, so a failure leaves no partial
// file.
void writeImageFile(const std::string& path, const ImageRows& image, int bits);
inline void writeImageFile(const std::string& path, const FileImage& image, int bits) {
  writeImageFile(path, rowsOf(image), bits);
}

}  // namespace stratova::cli
