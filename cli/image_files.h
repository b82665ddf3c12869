// Reading and writing image files: PNG (8 or 16 bits per channel) with libpng, OpenEXR (half or float)
// with the OpenEXR library; on Windows PNG with lodepng and no OpenEXR. Every failure is a UsageError
// naming the file and the reason. Paths are UTF-8 on every platform.
#pragma once

#include <string>
#include <vector>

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

FileImage readImageFile(const std::string& path);

// PNG: 8 bits when bits is 8, otherwise 16. OpenEXR: float when bits is 32, otherwise half. The file is
// written under a temporary name and renamed into place, so a failure leaves no partial file.
void writeImageFile(const std::string& path, const FileImage& image, int bits);

}  // namespace stratova::cli
