// The render core's first figures: the literal CPU caster on a full-HD frame of the default 64-slice
// stack, opaque and translucent, and the per-frame set-up (slices and bevel field).
#include <benchmark/benchmark.h>

#include "core/edge_distance_field.h"
#include "core/slice_generator.h"
#include "examples/sample_sources.h"
#include "raycast/cpu_caster.h"

namespace {

using namespace stratova;

// The default 64-slice stack in full HD: the 1024 x 1024 logo with holes, the default camera of a
// 1920 x 1080 composition, and a float cast buffer of that size. Members initialise in declaration
// order, so source and camera exist before the constructor uses them.
struct DefaultFrame {
  FloatImage source = samples::logoWithHoles(1024, 1024);
  CameraBasis camera = defaultCamera(1920, 1080);
  CloneInstanceList instances;
  FloatImage cast = FloatImage::zeros(1920, 1080);

  // Only opacity differs from default settings; the layer covers 1024 pixels square of a 1920 x
  // 1080 frame.
  explicit DefaultFrame(float opacity) {
    RenderSettings s;
    s.opacity = opacity;
    generateCloneInstances(camera.camPos, camera.vFwd, s, {1024.0f, 1024.0f, 1024, 1024, 1920, 1080},
                           instances);
  }
  // The inputs point into this frame's own vectors, so they are valid only while the frame lives
  // and its instances are unchanged.
  CastInputs inputs() const {
    CastInputs in;
    in.camera = camera;
    in.instances = instances.data();
    in.instanceCount = static_cast<int32_t>(instances.size());
    in.srcPixels = source.pixels.data();
    in.srcRowFloats = source.rowFloats;
    in.srcW = source.width;
    in.srcH = source.height;
    in.width = cast.width;
    in.height = cast.height;
    return in;
  }
};

// The inputs are built once, outside the timed loop; each iteration casts the whole frame into the
// same buffer.
void castLiteral(benchmark::State& state, float opacity) {
  DefaultFrame frame(opacity);
  const CastInputs in = frame.inputs();
  for (auto _ : state) {
    castFrameCpu(in, frame.cast.pixels.data());
    benchmark::DoNotOptimize(frame.cast.pixels.data());
  }
}
// A literal frame is slow, so each capture runs a single iteration.
BENCHMARK_CAPTURE(castLiteral, opaque_1920x1080_64slices, 1.0f)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(castLiteral, translucent60_1920x1080_64slices, 0.6f)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// Times slice generation and the bevel field together, reusing one instance list across iterations
// while the field is rebuilt each time.
void frameSetup(benchmark::State& state) {
  const FloatImage source = samples::logoWithHoles(1024, 1024);
  const CameraBasis camera = defaultCamera(1920, 1080);
  RenderSettings s;
  s.bevelWidth = 0.05f;
  CloneInstanceList instances;
  for (auto _ : state) {
    generateCloneInstances(camera.camPos, camera.vFwd, s, {1024.0f, 1024.0f, 1024, 1024, 1920, 1080},
                           instances);
    EdgeDistanceField field = buildEdgeDistanceField(source.pixels.data(), source.rowFloats, 1024, 1024);
    benchmark::DoNotOptimize(field.distances.data());
    benchmark::DoNotOptimize(instances.data());
  }
}
BENCHMARK(frameSetup)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
