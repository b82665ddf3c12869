// Every look a user may pick against the default look, as the module renders a frame: the frame pipeline
// on 8-bit host images, the CPU caster, the host's threads. Frames of a look and of the default look (the
// same source, slice count and frame size) alternate, so that both run under the same load; the figure is
// the look's mean frame over the default's (x_default). lookThreads reports two threads over one on the
// same look (x_1thread).
#include <benchmark/benchmark.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "bench/timed.h"
#include "core/pixel_conversion.h"
#include "examples/sample_sources.h"
#include "hostsim/render_threads.h"
#include "pipeline/render_frame.h"

namespace {

using namespace stratova;

constexpr int32_t kCompW = 1920, kCompH = 1080;

// The default camera of a 1920 x 1080 composition, a layer of 1024 x 1024 whatever the source's size, no
// GPU, the tasks on the host's render threads.
class BenchHost : public FrameHost {
 public:
  explicit BenchHost(int threads) : threads_(threads) {}
  bool queryCompCamera(CameraBasis&, int32_t& w, int32_t& h) override {
    w = kCompW, h = kCompH;
    return false;
  }
  bool querySourceLayerSize(float& w, float& h) override {
    w = h = 1024.0f;
    return true;
  }
  void queryPixelFormat(const FrameImage&, uint32_t& code) override { code = kPixelFormatArgb32; }
  GpuDeviceChoice gpuDeviceChoice() override { return GpuDeviceChoice::None; }
  DownsampleFactor downsampleX() const override { return {}; }
  DownsampleFactor downsampleY() const override { return {}; }
  int32_t runParallel(int32_t count, const std::function<void(int32_t)>& task) override {
    threads_.run(count, [&](int, int i) { task(i); });
    return 0;
  }

 private:
  hostsim::RenderThreads threads_;
};

// An 8-bit host image and its pixels.
struct HostImage {
  std::vector<unsigned char> bytes;
  ImageView view;
  HostImage(int32_t w, int32_t h) : bytes(static_cast<size_t>(w) * h * 4) {
    view = {w, h, static_cast<std::ptrdiff_t>(w) * 4, bytes.data()};
  }
};

// The logo with holes at side x side, as an 8-bit host image.
const HostImage& source(int32_t side) {
  static std::map<int32_t, std::unique_ptr<HostImage>> sources;
  std::unique_ptr<HostImage>& image = sources[side];
  if (!image) {
    const FloatImage floats = samples::logoWithHoles(side, side);
    image = std::make_unique<HostImage>(side, side);
    writeOutputWorld(floats, side, side, image->view, kPixelFormatArgb32, nullptr, false);
  }
  return *image;
}

// The default look of the benchmarks: 256 slices (Slice Count 256, kept), turned 35 degrees.
RenderSettings defaultLook() {
  RenderSettings s;
  s.rotationY = 35.0f;
  s.sliceMode = SLICE_MODE_KEEP_COUNT;
  s.sliceCount = 256.0f;
  return s;
}

using bench::Seconds;

Seconds render(const RenderSettings& settings, const HostImage& src, HostImage& out, FrameHost& host) {
  FrameInputs inputs;
  inputs.settings = settings;
  inputs.input = {src.view, nullptr};
  inputs.output = out.view;
  return bench::timed([&] {
    renderFrame(inputs, host);
    benchmark::DoNotOptimize(out.bytes.data());
  });
}

// The look's frames over the default look's, alternated, at one thread.
void lookOverDefault(benchmark::State& state, int32_t sourceSide, std::function<void(RenderSettings&)> set) {
  RenderSettings look = defaultLook();
  set(look);
  const HostImage& src = source(sourceSide);
  HostImage out(kCompW, kCompH);
  BenchHost host(1);
  Seconds lookTime, defaultTime;
  for (auto _ : state) {
    lookTime += render(look, src, out, host);
    state.PauseTiming();
    defaultTime += render(defaultLook(), src, out, host);
    state.ResumeTiming();
  }
  // In wall time, and in CPU time, which others' load does not stretch (one thread: the same on a quiet
  // machine).
  state.counters["x_default"] = lookTime.wall / defaultTime.wall;
  state.counters["x_default_cpu"] = lookTime.cpu / defaultTime.cpu;
}

// The look at two threads over one, alternated.
void lookThreads(benchmark::State& state, int32_t sourceSide, std::function<void(RenderSettings&)> set) {
  RenderSettings look = defaultLook();
  set(look);
  const HostImage& src = source(sourceSide);
  HostImage out(kCompW, kCompH);
  BenchHost one(1), two(2);
  Seconds oneThread, twoThreads;
  for (auto _ : state) {
    twoThreads += render(look, src, out, two);
    state.PauseTiming();
    oneThread += render(look, src, out, one);
    state.ResumeTiming();
  }
  // Wall time: only a machine with two idle cores gives the figure.
  state.counters["x_1thread"] = twoThreads.wall / oneThread.wall;
}

const auto kBackScale50 = [](RenderSettings& s) { s.backScale = 0.5f; };
const auto kBackScale90 = [](RenderSettings& s) { s.backScale = 0.9f; };
const auto kTwist20 = [](RenderSettings& s) { s.twist = 20.0f; };
const auto kTwist90 = [](RenderSettings& s) { s.twist = 90.0f; };
const auto kTilt45Twist20 = [](RenderSettings& s) { s.tiltAmount = 45.0f, s.twist = 20.0f; };
const auto kBevel10 = [](RenderSettings& s) { s.bevelWidth = 0.1f; };

#define STRATOVA_LOOK_BENCHMARK(function, label, side, look) \
  BENCHMARK_CAPTURE(function, label, side, look)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0)

STRATOVA_LOOK_BENCHMARK(lookOverDefault, back_scale_50, 1024, kBackScale50);
STRATOVA_LOOK_BENCHMARK(lookOverDefault, back_scale_90, 1024, kBackScale90);
STRATOVA_LOOK_BENCHMARK(lookOverDefault, twist_20, 1024, kTwist20);
STRATOVA_LOOK_BENCHMARK(lookOverDefault, twist_90, 1024, kTwist90);
STRATOVA_LOOK_BENCHMARK(lookOverDefault, tilt_45_twist_20, 1024, kTilt45Twist20);
STRATOVA_LOOK_BENCHMARK(lookOverDefault, bevel_10_source_4096, 4096, kBevel10);
STRATOVA_LOOK_BENCHMARK(lookThreads, bevel_10_source_4096, 4096, kBevel10);

}  // namespace

BENCHMARK_MAIN();
