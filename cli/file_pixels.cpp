#include "cli/file_pixels.h"

#include <algorithm>

namespace stratova::cli {

hostsim::SourcePixels sourcePixelsOf(const FileImage& file, bool premultiplied) {
  hostsim::SourcePixels s = hostsim::SourcePixels::transparent(file.width, file.height);
  for (size_t i = 0; i < file.rgba.size(); i += 4) {
    const float a = file.rgba[i + 3];
    const float k = premultiplied ? 1.0f : a;
    s.argb[i] = a;
    s.argb[i + 1] = file.rgba[i] * k;
    s.argb[i + 2] = file.rgba[i + 1] * k;
    s.argb[i + 3] = file.rgba[i + 2] * k;
  }
  return s;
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
        file.rgba.push_back(premultiplied ? v : (a > 0.0f ? std::min(v / a, 1.0f) : 0.0f));
      }
      file.rgba.push_back(a);
    }
  return file;
}

}  // namespace stratova::cli
