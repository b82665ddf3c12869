// PNG with the header-only stb libraries, for the Windows build (which has neither libpng nor OpenEXR):
// PNG files of 8 and 16 bits are read, 8-bit PNG files are written, and OpenEXR is refused.
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

#include <vector>

#include "cli/cli_error.h"
#include "cli/image_codecs.h"

namespace stratova::cli {

// Rewinds because the caller has already read the signature bytes from this stream.
FileImage readPng(const std::string& path, FILE* file) {
  std::fseek(file, 0, SEEK_SET);
  int width = 0, height = 0, channels = 0;
  // Reads only the header, so an oversized image is refused before any pixels are decoded.
  if (!stbi_info_from_file(file, &width, &height, &channels))
    throw UsageError(path + ": not a readable PNG (" + stbi_failure_reason() + ")");
  checkImageSize(path, width, height);
  const bool deep = stbi_is_16_bit_from_file(file);
  FileImage image;
  image.width = width;
  image.height = height;
  image.rgba.resize(static_cast<size_t>(width) * height * 4);
  if (deep) {
    // Asking for 4 channels expands grey or RGB to RGBA, so the buffer matches the width × height
    // × 4 floats allocated above.
    stbi_us* pixels = stbi_load_from_file_16(file, &width, &height, &channels, 4);
    if (pixels == nullptr)
      throw UsageError(path + ": truncated or corrupt PNG (" + stbi_failure_reason() + ")");
    // 16-bit samples map to 0 to 1 by dividing by 65535; 65535 gives 1.0.
    for (size_t i = 0; i < image.rgba.size(); ++i) image.rgba[i] = static_cast<float>(pixels[i] / 65535.0);
    stbi_image_free(pixels);
  } else {
    stbi_uc* pixels = stbi_load_from_file(file, &width, &height, &channels, 4);
    if (pixels == nullptr)
      throw UsageError(path + ": truncated or corrupt PNG (" + stbi_failure_reason() + ")");
    // 8-bit samples are divided by 255.
    for (size_t i = 0; i < image.rgba.size(); ++i) image.rgba[i] = static_cast<float>(pixels[i] / 255.0);
    stbi_image_free(pixels);
  }
  return image;
}

FileImage readExr(const std::string& path) {
  throw UsageError(path + ": OpenEXR images cannot be read by this build (PNG only)");
}

void writePng(const std::string& path, const std::string& target, const FileImage& image, int bits) {
  if (bits != 8) throw UsageError(target + ": this build writes 8-bit PNG only (use --bpc 8)");
  std::vector<unsigned char> bytes(image.rgba.size());
  for (size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<unsigned char>(quantizeChannel(image.rgba[i], 255.0));
  // The row stride is width × 4 bytes, one byte per channel.
  if (!stbi_write_png(path.c_str(), image.width, image.height, 4, bytes.data(), image.width * 4))
    throw UsageError(target + ": cannot write PNG");
}

void writeExr(const std::string&, const std::string& target, const FileImage&, int) {
  throw UsageError(target + ": this build cannot write OpenEXR (use .png)");
}

}  // namespace stratova::cli
