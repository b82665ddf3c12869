/*
 * Converts between file pixels in RGBA order and host footage in ARGB order. Going in, straight
 * colour is multiplied by alpha; going out, colour is divided by alpha unless the caller asks for
 * premultiplied values.
 */
#include "cli/file_pixels.h"

#include <algorithm>
#include <utility>

namespace stratova::cli {

hostsim::SourcePixels sourcePixelsOf(FileImage&& file, bool premultiplied) {
  // Reordered in place, pixel by pixel: the decoded floats become the footage without a second copy.
  std::vector<float>& v = file.rgba;
  // A trailing partial group of fewer than four floats is left as it is.
  for (size_t i = 0; i + 3 < v.size(); i += 4) {
    const float r = v[i], g = v[i + 1], b = v[i + 2], a = v[i + 3];
    // For straight input, colour is scaled by alpha. For example, r = 0.5 with a = 0.5 stores
    // 0.25; premultiplied input is kept as is.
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
  // The const overload copies once, then reuses the in-place conversion.
  FileImage copy = file;
  return sourcePixelsOf(std::move(copy), premultiplied);
}

FileImage fileImageOf(const hostsim::HostImage& image, bool premultiplied) {
  FileImage file;
  file.width = image.width();
  file.height = image.height();
  file.rgba.reserve(static_cast<size_t>(file.width) * file.height * 4);
  for (int32_t y = 0; y < image.height(); ++y)
    for (int32_t x = 0; x < image.width(); ++x) {
      const float a = image.channel(x, y, 0);
      for (int c = 1; c < 4; ++c) {
        const float v = image.channel(x, y, c);
        // Dividing by alpha undoes premultiplication, capped at 1; zero alpha gives black.
        file.rgba.push_back(premultiplied ? v : (a > 0.0f ? std::min(v / a, 1.0f) : 0.0f));
      }
      file.rgba.push_back(a);
    }
  return file;
}

}  // namespace stratova::cli
