// Sample images as a file holds them: R, G, B divided by alpha (0 where alpha is 0), then A.
#pragma once

#include "core/float_image.h"
#include "imageio/image_files.h"

namespace stratova::cli {

inline FileImage straightOf(const FloatImage& image) {
  FileImage f;
  f.width = image.width;
  f.height = image.height;
  for (size_t i = 0; i < image.pixels.size(); i += 4) {
    const float a = image.pixels[i];
    for (int c = 1; c < 4; ++c) f.rgba.push_back(a > 0 ? image.pixels[i + c] / a : 0.0f);
    f.rgba.push_back(a);
  }
  return f;
}

}  // namespace stratova::cli
