// Writes the example source images (examples/sources/*.png) from the procedural samples, as straight-alpha
// PNG files: make_example_sources FOLDER
#include <cstdio>
#include <filesystem>

#include "examples/sample_sources.h"
#include "imageio/image_files.h"

namespace {

// Turns premultiplied A, R, G, B floats into straight R, G, B, A values, one pixel after another
// in row order.
stratova::cli::FileImage straight(const stratova::FloatImage& image) {
  stratova::cli::FileImage file;
  file.width = image.width;
  file.height = image.height;
  for (int32_t y = 0; y < image.height; ++y)
    for (int32_t x = 0; x < image.width; ++x) {
      const float* p = image.pixel(x, y);
      const float a = p[0];
      // Divides colour by alpha to undo premultiplication; a pixel with zero alpha gets zero
      // colour instead of a division by zero.
      for (int c = 1; c < 4; ++c) file.rgba.push_back(a > 0 ? p[c] / a : 0.0f);
      file.rgba.push_back(a);
    }
  return file;
}

}  // namespace

int main(int argc, char** argv) {
  // With no argument, the images go into examples/sources, which is created when missing.
  const std::filesystem::path folder = argc > 1 ? argv[1] : "examples/sources";
  std::filesystem::create_directories(folder);
  namespace samples = stratova::samples;
  stratova::cli::writeImageFile((folder / "logo.png").string(), straight(samples::logoWithHoles(512, 512)),
                                8);
  stratova::cli::writeImageFile((folder / "letters.png").string(), straight(samples::letterBlocks(640, 320)),
                                8);
  stratova::cli::writeImageFile((folder / "soft_disc.png").string(), straight(samples::softDisc(384, 384)),
                                8);
  std::printf("wrote the example sources into %s\n", folder.string().c_str());
  return 0;
}
