// Frames cast band by band from the host's own pixels equal the literal caster's frame cast from a float
// copy of the source into a whole-frame buffer and then written, at every depth, with and without
// compositing, for band splits that leave a short last band, on one thread and on several.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

#include "core/edge_distance_field.h"
#include "core/pixel_conversion.h"
#include "core/slice_generator.h"
#include "examples/sample_sources.h"
#include "pipeline/render_frame.h"
#include "raycast/cpu_caster.h"
#include "tests/pipeline/plain_frame_host.h"

namespace stratova {
namespace {

// An image in the host's layout at one depth, premultiplied.
struct HostPixels {
  int32_t width = 0, height = 0, bytesPerPixel = 4;
  std::vector<unsigned char> bytes;

  HostPixels(const FloatImage& image, PixelDepth depth)
      : width(image.width), height(image.height), bytesPerPixel(stratova::bytesPerPixel(depth)) {
    // One pixel byte of padding at the end of every row: rows are read through their own row bytes.
    bytes.assign(static_cast<size_t>(rowBytes()) * height, 0);
    const ImageView out = view();
    // The conversion's own rounding for 8 and 16 bits; floats as they are.
    writeOutputWorld(image, width, height, out, formatOf(depth), nullptr, false);
  }
  std::ptrdiff_t rowBytes() const { return static_cast<std::ptrdiff_t>(width + 1) * bytesPerPixel; }
  ImageView view() { return {width, height, rowBytes(), bytes.data()}; }
  static uint32_t formatOf(PixelDepth depth) {
    return depth == PixelDepth::Float32  ? kPixelFormatArgb128
           : depth == PixelDepth::Bits16 ? kPixelFormatArgb64
                                         : kPixelFormatArgb32;
  }
};

// Runs the tasks on `threads` threads, task i on thread i % threads.
class ThreadedHost : public PlainHost {
 public:
  explicit ThreadedHost(int threads) : threads_(threads) {}
  int32_t runParallel(int32_t count, const std::function<void(int32_t)>& task) override {
    std::vector<std::thread> pool;
    for (int t = 0; t < threads_; ++t)
      pool.emplace_back([&, t] {
        for (int32_t i = t; i < count; i += threads_) task(i);
      });
    for (std::thread& thread : pool) thread.join();
    return 0;
  }

 private:
  int threads_;
};

// The frame the pipeline must give: the source converted to floats, the literal caster into a cast buffer
// of the whole frame, then written (over the input when compositing). PlainHost's answers: the default
// camera's position of a 1920 x 1080 composition, the source's own size.
// Returns how many pixels of the cast are not transparent.
size_t literalFrame(const RenderSettings& settings, HostPixels& source, HostPixels& input, PixelDepth depth,
                    HostPixels& output) {
  const uint32_t format = HostPixels::formatOf(depth);
  const FloatImage floats = convertWorldToFloat(source.view(), format);
  CameraBasis camera;
  camera.camPos = defaultCamera(1920, 1080).camPos;
  EdgeDistanceField field;
  if (bevelFieldWanted(settings))
    field = buildEdgeDistanceField(floats.pixels.data(), floats.rowFloats, floats.width, floats.height);
  CloneInstanceList instances;
  generateCloneInstances(camera.camPos, camera.vFwd, settings,
                         {static_cast<float>(floats.width), static_cast<float>(floats.height), floats.width,
                          floats.height, 1920, 1080},
                         instances);
  FloatImage cast = FloatImage::zeros(output.width, output.height);
  castFrameCpu(castInputsFor(camera, instances, floats, field.distances, output.width, output.height),
               cast.pixels.data());
  const ImageView under = input.view();
  writeOutputWorld(cast, output.width, output.height, output.view(), format, &under,
                   settings.compositeOnOriginal);
  size_t shown = 0;
  for (size_t i = 0; i < cast.pixels.size(); i += 4) shown += cast.pixels[i] != 0.0f;
  return shown;
}

struct Look {
  const char* name;
  RenderSettings settings;
};

std::vector<Look> looks() {
  Look turned{"turned", {}};
  turned.settings.rotationY = 35.0f;
  turned.settings.depth = 60.0f;
  Look bevelled = turned;
  bevelled.name = "translucent bevelled";
  bevelled.settings.opacity = 0.5f;
  bevelled.settings.bevelWidth = 0.2f;
  Look composited = turned;
  composited.name = "composited";
  composited.settings.compositeOnOriginal = true;
  Look compositedBevel = bevelled;
  compositedBevel.name = "composited translucent bevelled";
  compositedBevel.settings.compositeOnOriginal = true;
  // A narrow bevel: its test reads inset ranks made in bands (a wide one, the field itself).
  Look narrowBevel = turned;
  narrowBevel.name = "narrow bevel";
  narrowBevel.settings.bevelWidth = 0.02f;
  narrowBevel.settings.bevelDepth = 40.0f;
  return {turned, bevelled, composited, compositedBevel, narrowBevel};
}

TEST(FrameBands, EqualTheLiteralCasterOnAFloatCopyAtEveryDepth) {
  // A quarter of the composition's width: the logo covers much of each frame.
  const FloatImage logo = samples::logoWithHoles(480, 400);
  for (PixelDepth depth : {PixelDepth::Bits8, PixelDepth::Bits16, PixelDepth::Float32}) {
    HostPixels source(logo, depth);
    if (depth == PixelDepth::Bits16) {
      // A channel beyond the host's full scale, read as the conversion reads it.
      const uint16_t beyond = 40000;
      std::memcpy(source.bytes.data() + 200 * source.rowBytes() + 240 * 8 + 2, &beyond, 2);
    }
    for (const Look& look : looks())
      for (const auto& [w, h] : {std::pair{160, 90}, std::pair{61, 16}, std::pair{50, 7}})
        for (int threads : {1, 3}) {
          SCOPED_TRACE(::testing::Message() << look.name << ", depth " << static_cast<int>(depth) << ", " << w
                                            << " x " << h << ", " << threads << " threads");
          HostPixels input(samples::letterBlocks(w, h), depth);
          // Both outputs start as the same garbage; every pixel must be written.
          HostPixels expected(FloatImage::zeros(w, h), depth);
          std::fill(expected.bytes.begin(), expected.bytes.end(), 0x5a);
          HostPixels output = expected;
          EXPECT_GT(literalFrame(look.settings, source, input, depth, expected),
                    static_cast<size_t>(w * h / 100));
          FrameInputs frame;
          frame.settings = look.settings;
          frame.input.view = input.view();
          frame.source.view = source.view();
          frame.output = output.view();
          ThreadedHost host(threads);
          host.choice = GpuDeviceChoice::None;
          host.formatCode = HostPixels::formatOf(depth);
          ASSERT_EQ(renderFrame(frame, host), 0);
          EXPECT_EQ(host.caster, FrameCaster::Cpu);
          EXPECT_EQ(output.bytes, expected.bytes);
        }
  }
}

// With no pixels anywhere the frame is transparent, every byte of the output written.
TEST(FrameBands, AFrameWithoutSourcePixelsIsTransparent) {
  std::vector<unsigned char> output(64 * 36 * 4, 9);
  FrameInputs frame;
  frame.output = {64, 36, 64 * 4, output.data()};
  PlainHost host;
  host.choice = GpuDeviceChoice::None;
  EXPECT_EQ(renderFrame(frame, host), 0);
  EXPECT_EQ(host.caster, FrameCaster::Nothing);
  EXPECT_EQ(std::count(output.begin(), output.end(), 0), static_cast<std::ptrdiff_t>(output.size()));
}

}  // namespace
}  // namespace stratova
