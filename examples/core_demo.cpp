// Renders a built-in scene through the render core (slices, bevel field, CPU caster, 8-bit output) and
// writes the pictures as PNG files: core_demo OUTPUT_FOLDER
#include <png.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/edge_distance_field.h"
#include "core/pixel_conversion.h"
#include "core/slice_generator.h"
#include "examples/sample_sources.h"
#include "raycast/cpu_caster.h"

namespace {

using namespace stratova;

// Writes 8-bit premultiplied A, R, G, B pixels as a straight-alpha RGBA PNG.
bool writePng(const std::string& path, int32_t width, int32_t height,
              const std::vector<unsigned char>& argb) {
  std::vector<unsigned char> rgba(argb.size());
  for (size_t i = 0; i + 3 < argb.size(); i += 4) {
    const unsigned a = argb[i];
    for (int c = 0; c < 3; ++c)
      rgba[i + c] = a ? static_cast<unsigned char>((argb[i + 1 + c] * 255u + a / 2) / a) : 0;
    rgba[i + 3] = static_cast<unsigned char>(a);
  }
  // libpng's simplified API needs the struct zeroed before version and size are set.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGBA;
  // A row stride of 0 has libpng take packed rows of width * 4 bytes; a non-zero result means the
  // file was written.
  return png_image_write_to_file(&image, path.c_str(), 0, rgba.data(), 0, nullptr) != 0;
}

// The layer is placed at the source's own size in composition pixels, seen through the default
// camera of a 960 x 540 composition.
bool renderLook(const std::string& path, const FloatImage& source, const RenderSettings& settings) {
  const int32_t compW = 960, compH = 540;
  const CameraBasis camera = defaultCamera(compW, compH);
  EdgeDistanceField field;
  // The same test the generator uses for its bevel inset, so a slice is inset only when this field
  // exists.
  if (bevelFieldWanted(settings))
    field = buildEdgeDistanceField(source.pixels.data(), source.rowFloats, source.width, source.height);
  CloneInstanceList instances;
  const SliceSizes sizes{static_cast<float>(source.width),
                         static_cast<float>(source.height),
                         source.width,
                         source.height,
                         compW,
                         compH};
  generateCloneInstances(camera.camPos, camera.vFwd, settings, sizes, instances);

  // Zero-filled, so pixels that no slice covers stay transparent black.
  FloatImage cast = FloatImage::zeros(compW, compH);
  CastInputs in;
  in.camera = camera;
  in.instances = instances.data();
  in.instanceCount = static_cast<int32_t>(instances.size());
  in.srcPixels = source.pixels.data();
  in.srcRowFloats = source.rowFloats;
  in.srcW = source.width;
  in.srcH = source.height;
  // Null tells the caster there is no field, rather than an empty buffer.
  in.distField = field.distances.empty() ? nullptr : field.distances.data();
  in.width = compW;
  in.height = compH;
  castFrameCpu(in, cast.pixels.data());

  std::vector<unsigned char> argb(static_cast<size_t>(compW) * compH * 4);
  // Packed 8-bit rows, compW * 4 bytes each.
  const ImageView output{compW, compH, compW * 4, argb.data()};
  // Plain write with no under image and no compositing, clamped and rounded to 8 bits.
  writeOutputWorld(cast, compW, compH, output, kPixelFormatArgb32, nullptr, false);
  return writePng(path, compW, compH, argb);
}

}  // namespace

int main(int argc, char** argv) {
  const std::filesystem::path folder = argc > 1 ? argv[1] : "out";
  std::filesystem::create_directories(folder);
  const FloatImage logo = samples::logoWithHoles(360, 360);

  struct Look {
    const char* name;
    RenderSettings settings;
  };
  // looks[0] keeps every default of RenderSettings.
  std::vector<Look> looks(3);
  looks[0].name = "core-default.png";
  looks[1].name = "core-turned.png";
  looks[1].settings.rotationY = 35.0f;
  looks[1].settings.rotationX = -20.0f;
  looks[1].settings.tiltAmount = 15.0f;
  looks[2].name = "core-bevel.png";
  looks[2].settings.rotationY = -40.0f;
  // The bevel inset reaches at most min(360, 360) * (0.04 * 0.5) = 7.2 source pixels.
  looks[2].settings.bevelWidth = 0.04f;
  looks[2].settings.bevelDepth = 30.0f;
  looks[2].settings.bevelBottom = true;
  looks[2].settings.sideBrightness = 0.45f;

  for (const Look& look : looks) {
    const std::string path = (folder / look.name).string();
    // The first file that fails ends the run with status 1, and later looks are not rendered.
    if (!renderLook(path, logo, look.settings)) {
      std::fprintf(stderr, "core_demo: cannot write %s\n", path.c_str());
      return 1;
    }
    std::printf("wrote %s\n", path.c_str());
  }
  return 0;
}
