// The CPU casters on the benchmark scenes: the fast caster at one and two threads, reporting (castFast),
// for the opaque scenes, its time over a one-bilinear-sample-per-pixel floor whose frames alternate with its
// own, and (castFastOverLiteral, slow: it waits for the literal caster) its speed-up over the literal caster.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>

#include "bench/cast_scenes.h"
#include "bench/timed.h"
#include "hostsim/render_threads.h"
#include "raycast/fast_caster.h"
#include "raycast/packed_pixel.h"
#include "raycast/quad_hit.h"

namespace {

using namespace stratova;

using SceneMaker = std::function<bench::CastScene()>;

const bench::CastScene& scene(const std::string& name, const SceneMaker& make) {
  static std::map<std::string, std::unique_ptr<bench::CastScene>> scenes;
  auto& slot = scenes[name];
  if (!slot) slot = std::make_unique<bench::CastScene>(make());
  return *slot;
}

using bench::Seconds;
using bench::timed;

// The literal caster's best of two frames: one frame alone may fall into a slow spell of the machine.
double literalSeconds(const bench::CastScene& s) {
  static std::map<std::string, double> seconds;
  auto found = seconds.find(s.name);
  if (found != seconds.end()) return found->second;
  FloatImage out = FloatImage::zeros(s.width, s.height);
  double best = 1e300;
  for (int run = 0; run < 2; ++run)
    best = std::min(best, timed([&] { castFrameCpu(s.inputs(), out.pixels.data()); }).wall);
  seconds[s.name] = best;
  return best;
}

// The floor no caster of this frame can beat: one bilinear sample of the source per output pixel (the
// source stretched over the frame), its four channels interpolated as the fast caster interpolates
// them and stored, on one thread.
void oneSampleFloorFrame(const bench::CastScene& s, FloatImage& out) {
  const float du = 1.0f / static_cast<float>(s.width), dv = 1.0f / static_cast<float>(s.height);
  const SourceTexels<PixelDepth::Float32> texels(sourceViewOf(s.source));
  for (int32_t y = 0; y < s.height; ++y) {
    float* row = out.pixels.data() + static_cast<size_t>(y) * out.rowFloats;
    const float v = (static_cast<float>(y) + 0.5f) * dv;
    for (int32_t x = 0; x < s.width; ++x) {
      const BilinearTaps<PixelDepth::Float32> taps(texels, s.source.width, s.source.height,
                                                   (static_cast<float>(x) + 0.5f) * du, v);
      const float* r0 = reinterpret_cast<const float*>(taps.r0);
      const float* r1 = reinterpret_cast<const float*>(taps.r1);
      const Pixel4 p00 = loadPixel(r0 + 4 * taps.x0), p10 = loadPixel(r0 + 4 * taps.x1);
      const Pixel4 p01 = loadPixel(r1 + 4 * taps.x0), p11 = loadPixel(r1 + 4 * taps.x1);
      const Pixel4 top = p00 + (p10 - p00) * taps.tx;
      const Pixel4 bottom = p01 + (p11 - p01) * taps.tx;
      storePixel(row + 4 * static_cast<size_t>(x), top + (bottom - top) * taps.ty);
    }
  }
  benchmark::DoNotOptimize(out.pixels.data());
}

// The fast caster's frames as the pipeline casts them: prepared once, rows in bands of 16 on `threads` of
// the simulated host's render threads, one frame per iteration of `state`.
struct FastFrames {
  double seconds = 0, best = 1e300, cpuSeconds = 0;
  Seconds floor, floorBest{1e300, 1e300};  // summed and best over the frames, when asked for
  size_t scratch = 0;
};
// With `floor`, each frame is followed by a floor frame of the same scene, so that both are measured
// under the same load on the machine.
FastFrames castFastFrames(benchmark::State& state, const bench::CastScene& s, int threadCount,
                          bool floor = false) {
  hostsim::RenderThreads threads(threadCount);
  FloatImage out = FloatImage::zeros(s.width, s.height);
  const auto inParallel = [&](int32_t count, const std::function<void(int32_t)>& task) {
    threads.run(count, [&](int, int i) { task(i); });
  };
  FastFrames frames;
  for (auto _ : state) {
    const Seconds t = timed([&] {
      const FastCaster caster(s.inputs(), inParallel);
      frames.scratch = caster.peakScratchBytes();
      inParallel((s.height + 15) / 16,
                 [&](int32_t band) { caster.castRows(out.pixels.data(), band * 16, band * 16 + 16); });
      benchmark::DoNotOptimize(out.pixels.data());
    });
    frames.seconds += t.wall;
    frames.cpuSeconds += t.cpu;
    frames.best = std::min(frames.best, t.wall);
    if (floor) {
      state.PauseTiming();
      const Seconds f = timed([&] { oneSampleFloorFrame(s, out); });
      frames.floor.wall += f.wall, frames.floor.cpu += f.cpu;
      frames.floorBest.wall = std::min(frames.floorBest.wall, f.wall);
      frames.floorBest.cpu = std::min(frames.floorBest.cpu, f.cpu);
      state.ResumeTiming();
    }
  }
  return frames;
}

// The fast caster's frame over the one-sample floor (at one thread, the figure to read), for the opaque
// scenes, and its memory.
void castFast(benchmark::State& state, const std::string& name, SceneMaker make) {
  const bench::CastScene& s = scene(name, make);
  const bool opaque = s.instances.empty() || s.instances.front().alpha >= 1.0f;
  const FastFrames f = castFastFrames(state, s, static_cast<int>(state.range(0)), opaque);
  // The frames over the floor frames that alternated with them: in wall time, in CPU time, which others'
  // load on the machine does not stretch, and best against best.
  if (opaque) {
    state.counters["x_floor"] = f.seconds / f.floor.wall;
    state.counters["x_floor_cpu"] = f.cpuSeconds / f.floor.cpu;
    state.counters["x_floor_best"] = f.best / f.floorBest.wall;
  }
  // Memory beyond the frame's own buffers (source, field, cast buffer, 8-bit output), in percent of them.
  const double frameBytes = static_cast<double>(s.source.pixels.size() * 4 + s.field.distances.size() * 4) +
                            static_cast<double>(s.width) * s.height * 20.0;
  state.counters["scratch_pct"] = 100.0 * static_cast<double>(f.scratch) / frameBytes;
}

// The fast caster's speed-up over the literal caster, whose frames take minutes on the 256-slice scenes.
void castFastOverLiteral(benchmark::State& state, const std::string& name, SceneMaker make) {
  const bench::CastScene& s = scene(name, make);
  const FastFrames f = castFastFrames(state, s, static_cast<int>(state.range(0)));
  const double literal = literalSeconds(s);
  state.counters["literal_s"] = literal;
  // Against the fast caster's mean frame, and best against best.
  state.counters["x_literal"] = literal / (f.seconds / static_cast<double>(state.iterations()));
  state.counters["x_best"] = literal / f.best;
}

// The literal caster itself on the default stack, opaque and at 60 % opacity.
void castLiteral(benchmark::State& state, float opacity) {
  bench::CastScene s = bench::defaultStack();
  for (CloneInstance& i : s.instances) i.alpha = opacity;
  FloatImage out = FloatImage::zeros(s.width, s.height);
  for (auto _ : state) {
    castFrameCpu(s.inputs(), out.pixels.data());
    benchmark::DoNotOptimize(out.pixels.data());
  }
}
BENCHMARK_CAPTURE(castLiteral, default_opaque, 1.0f)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(castLiteral, default_translucent60, 0.6f)->Unit(benchmark::kMillisecond)->Iterations(1);

#define STRATOVA_CAST_BENCHMARK(label, maker)                  \
  BENCHMARK_CAPTURE(castFast, label, #label, maker)            \
      ->Arg(1)                                                 \
      ->Arg(2)                                                 \
      ->Unit(benchmark::kMillisecond)                          \
      ->UseRealTime()                                          \
      ->MinTime(2.0);                                          \
  BENCHMARK_CAPTURE(castFastOverLiteral, label, #label, maker) \
      ->Arg(1)                                                 \
      ->Arg(2)                                                 \
      ->Unit(benchmark::kMillisecond)                          \
      ->UseRealTime()                                          \
      ->MinTime(2.0)

STRATOVA_CAST_BENCHMARK(default_1920x1080_64, bench::defaultStack);
STRATOVA_CAST_BENCHMARK(turned60_bevel_1920x1080_64, bench::turnedBevel);
STRATOVA_CAST_BENCHMARK(grazing_opaque_1920x1080_256, [] { return bench::grazingFullFrame(1.0f); });
STRATOVA_CAST_BENCHMARK(grazing_translucent60_1920x1080_256, [] { return bench::grazingFullFrame(0.6f); });
STRATOVA_CAST_BENCHMARK(uhd_3840x2160_256, bench::uhd256);
STRATOVA_CAST_BENCHMARK(look_default_1920x1080_256,
                        [] { return bench::look("default", [](RenderSettings&) {}); });
STRATOVA_CAST_BENCHMARK(look_back_scale_50_1920x1080_256, [] {
  return bench::look("back_scale_50", [](RenderSettings& s) { s.backScale = 0.5f; });
});
STRATOVA_CAST_BENCHMARK(look_back_scale_90_1920x1080_256, [] {
  return bench::look("back_scale_90", [](RenderSettings& s) { s.backScale = 0.9f; });
});
STRATOVA_CAST_BENCHMARK(look_twist_20_1920x1080_256,
                        [] { return bench::look("twist_20", [](RenderSettings& s) { s.twist = 20.0f; }); });
STRATOVA_CAST_BENCHMARK(look_twist_90_1920x1080_256,
                        [] { return bench::look("twist_90", [](RenderSettings& s) { s.twist = 90.0f; }); });
STRATOVA_CAST_BENCHMARK(look_tilt_45_twist_20_1920x1080_256, [] {
  return bench::look("tilt_45_twist_20", [](RenderSettings& s) { s.tiltAmount = 45.0f, s.twist = 20.0f; });
});

// The per-frame set-up: slices and the bevel field of a 1024 x 1024 source.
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
