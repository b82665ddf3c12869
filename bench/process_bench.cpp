// The `stratova` program as a user runs it, a child process timed from start to exit and its peak resident
// memory taken by wait4 (through the small peak_memory process, so that this large one's pages are not
// counted), each against a floor measured in this process in the same run, round by round side by side:
//   wholeFrame1080p  one 1920 x 1080 frame of a 256-slice turned stack (a 1024 x 1024 source with holes,
//                    the default Depth of 200 at 128 slices per 100 pixels, Rotation Y 60), 1 thread, 8-bit
//                    PNG out:
//                    x_cast_png  the process's time over the cast of that frame alone plus its PNG encode;
//                                the cast as the module makes it: the fast caster reading the decoded
//                                8-bit source in place, band by band into a band of floats
//                    module_s    the module's whole render of the frame (one, on the simulated host here)
//                    x_budget    the peak over the host's images (source, input, output) plus 30 MiB
//   bigSource        a 4096 x 4096 8-bit PNG source into a 64 x 64 composition, 1 thread:
//                    x_libpng    the process's time over libpng alone decoding that file into 8-bit rows
//                    x_budget    the peak over the decoded 8-bit image plus 40 MiB
//   gpuFramesInFlight four 1920 x 1080 frames of a 1024 x 1024 source (Rotation Y turning), --jobs 3, cast
//                    by the GPU (--gpu require, on this machine Mesa's lavapipe, whose device memory is the
//                    process's own) and by the CPU (--gpu off), 2 threads:
//                    x_budget    the GPU run's peak, less the Vulkan driver's own memory, over the CPU
//                                run's peak plus one frame's upload and read-back (16 bytes a source pixel
//                                and 16 an output pixel): frames waiting for the device hold neither
//                    x_budget_held  the same with glibc's mmap threshold fixed at 128 KiB for every run, so
//                                that freed blocks go back to the system at once: what the frames hold, less
//                                what the allocator keeps of blocks freed before (with its default, a
//                                threshold raised to the size of a freed block, it keeps them for reuse)
//                    driver_MiB  the Vulkan driver's own memory: the peak of a 16 x 16 frame of a 16 x 16
//                                source cast by the GPU, less that of the same frame cast by the CPU
// Each figure is the best of the rounds for the process and for its floor alike, in wall time and (the _cpu
// figures) in CPU time, which others' load on a shared machine does not stretch.
#include <benchmark/benchmark.h>
#include <png.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "bench/cast_scenes.h"
#include "hostsim/render_threads.h"
#include "imageio/file_pixels.h"
#include "imageio/image_files.h"
#include "imageio/image_memory.h"
#include "raycast/fast_caster.h"
#include "scene/scene.h"
#include "scene/scene_project.h"
#include "tests/cmd/stratova_child.h"

namespace {

using namespace stratova;
namespace fs = std::filesystem;

constexpr int kRounds = 3;
constexpr double kMiB = 1024.0 * 1024.0;

// Wall time, and CPU time (user and system), which others' load on a shared machine does not stretch.
struct Seconds {
  double wall = 1e300, cpu = 1e300;
  void keepBest(Seconds s) {
    wall = std::min(wall, s.wall);
    cpu = std::min(cpu, s.cpu);
  }
};

double cpuSecondsOf(int who) {
  rusage usage{};
  getrusage(who, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         1e-6 * static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

// The work's times: its CPU time is this process's when it runs here, its children's when it runs a
// child (the program's, through peak_memory, which waits for it).
Seconds secondsOf(const std::function<void()>& work, int who = RUSAGE_SELF) {
  const auto start = std::chrono::steady_clock::now();
  const double cpuStart = cpuSecondsOf(who);
  work();
  return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
          cpuSecondsOf(who) - cpuStart};
}

fs::path benchFolder() {
  const fs::path dir = fs::temp_directory_path() / ("stratova-process-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  return dir;
}

// A premultiplied sample image as an 8-bit PNG file stores it (straight colour).
void writeStraightPng(const std::string& path, const FloatImage& image) {
  cli::FileImage file{image.width, image.height, {}};
  file.rgba.reserve(image.pixels.size());
  for (size_t i = 0; i < image.pixels.size(); i += 4) {
    const float a = image.pixels[i];
    for (int c = 1; c < 4; ++c) file.rgba.push_back(a > 0 ? image.pixels[i + c] / a : 0.0f);
    file.rgba.push_back(a);
  }
  cli::writeImageFile(path, file, 8);
}

struct ProcessRun {
  Seconds seconds;
  double peakBytes = 0;
};

ProcessRun runProgram(const std::vector<std::string>& args, benchmark::State& state) {
  ProcessRun run;
  cli::testing::ChildRun child;
  run.seconds = secondsOf([&] { child = cli::testing::runStratovaChild(args, {}, true); }, RUSAGE_CHILDREN);
  run.peakBytes = static_cast<double>(child.peakBytes);
  if (child.exitCode != 0) state.SkipWithError(("stratova failed: " + child.err).c_str());
  return run;
}

// --- one 1080p frame -----------------------------------------------------------------------------------

RenderSettings turnedStack() {
  RenderSettings s;
  s.sliceCount = 128.0f;  // 256 slices over the default depth of 200
  s.rotationY = 60.0f;
  return s;
}

void wholeFrame1080p(benchmark::State& state) {
  const fs::path dir = benchFolder();
  const std::string source = (dir / "logo.png").string(), out = (dir / "frame.png").string();
  const FloatImage logo = samples::logoWithHoles(1024, 1024);
  writeStraightPng(source, logo);
  const std::vector<std::string> args = {
      "render", source,          "-o",        out, "--comp", "1920x1080", "--set",  "Slice Count=128",
      "--set",  "Rotation Y=60", "--threads", "1", "--gpu",  "off",       "--quiet"};

  // The cast alone: the frame's slices from the same controls, cast on one thread from the source the
  // program reads, the file decoded into 8-bit host pixels.
  const bench::CastScene scene = bench::makeScene("turned_256", 1920, 1080, logo, 1024, 1024, turnedStack());
  const hostsim::HostImage decoded =
      cli::readHostImage(source, hostsim::BitDepth::Eight, false, std::numeric_limits<uint64_t>::max());
  const PF_EffectWorld& world = *decoded.world();
  const CastInputs castInputs = castInputsFor(
      scene.camera, scene.instances,
      sourceViewOf(ImageView{world.width, world.height, world.rowbytes, world.data}, kPixelFormatArgb32),
      scene.field.distances, scene.width, scene.height);
  hostsim::RenderThreads oneThread(1);
  const auto inParallel = [&](int32_t count, const std::function<void(int32_t)>& task) {
    oneThread.run(count, [&](int, int i) { task(i); });
  };
  constexpr int32_t kBand = 16;
  std::vector<float> band(static_cast<size_t>(scene.width) * kBand * 4);

  // The PNG encode of the very frame the program writes: rendered here once on the simulated host.
  hostsim::SimulatedHost host;
  host.setRenderThreads(1);
  host.setGpuChoice(hostsim::GpuChoice::Off);
  cli::Scene sceneFile;
  sceneFile.compW = 1920;
  sceneFile.compH = 1080;
  sceneFile.source = source;
  for (const auto& [name, value] : {std::pair{"Slice Count", "128"}, {"Rotation Y", "60"}}) {
    cli::SceneControl control;
    control.name = name;
    control.value.still = value;
    sceneFile.controls.push_back(control);
  }
  const cli::SceneSetup setup = cli::setUpScene(host, sceneFile, 0);
  const hostsim::RenderResult frame = host.render(*setup.effect);

  Seconds process, castSeconds, encode;
  double peak = 0;
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round) {
      const ProcessRun run = runProgram(args, state);
      process.keepBest(run.seconds);
      peak = std::max(peak, run.peakBytes);
      castSeconds.keepBest(secondsOf([&] {
        const FastCaster caster(castInputs, inParallel);
        for (int32_t y0 = 0; y0 < scene.height; y0 += kBand) {
          caster.castBand(band.data(), y0, std::min(y0 + kBand, scene.height));
          benchmark::DoNotOptimize(band.data());
        }
      }));
      encode.keepBest(secondsOf([&] { cli::writeImageFile(out, cli::fileRowsOf(frame.output, false), 8); }));
    }
    state.SetIterationTime(process.wall);
  }
  host.globalSetdown();
  const double hostImages =
      static_cast<double>(cli::hostImageBytes(1024, 1024, 4) + 2 * cli::hostImageBytes(1920, 1080, 4));
  state.counters["process_s"] = process.wall;
  state.counters["cast_s"] = castSeconds.wall;
  state.counters["png_s"] = encode.wall;
  // The module's whole render of the frame, once, on the simulated host: the cast and what the module does
  // around it.
  state.counters["module_s"] = frame.moduleSeconds;
  state.counters["x_cast_png"] = process.wall / (castSeconds.wall + encode.wall);
  state.counters["x_cast_png_cpu"] = process.cpu / (castSeconds.cpu + encode.cpu);
  state.counters["peak_MiB"] = peak / kMiB;
  state.counters["budget_MiB"] = (hostImages + 30 * kMiB) / kMiB;
  state.counters["x_budget"] = peak / (hostImages + 30 * kMiB);
  fs::remove_all(dir);
}
BENCHMARK(wholeFrame1080p)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// --- a 4096 x 4096 source ------------------------------------------------------------------------------

struct PngDecoder {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  ~PngDecoder() { png_destroy_read_struct(&png, &info, nullptr); }
};

// libpng alone: the file decoded, row by row, into an 8-bit RGBA image of its own.
size_t decodeWithLibpng(const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return 0;
  PngDecoder d;
  if (setjmp(png_jmpbuf(d.png))) {
    std::fclose(file);
    return 0;
  }
  png_init_io(d.png, file);
  png_read_info(d.png, d.info);
  png_set_expand(d.png);
  png_read_update_info(d.png, d.info);
  const size_t rowBytes = png_get_rowbytes(d.png, d.info);
  const png_uint_32 height = png_get_image_height(d.png, d.info);
  auto pixels = std::make_unique_for_overwrite<unsigned char[]>(rowBytes * height);
  for (png_uint_32 y = 0; y < height; ++y) png_read_row(d.png, pixels.get() + rowBytes * y, nullptr);
  png_read_end(d.png, nullptr);
  std::fclose(file);
  benchmark::DoNotOptimize(pixels.get());
  return rowBytes * height;
}

void bigSource(benchmark::State& state) {
  const fs::path dir = benchFolder();
  const std::string source = (dir / "big.png").string(), out = (dir / "small.png").string();
  writeStraightPng(source, samples::logoWithHoles(4096, 4096));
  const std::vector<std::string> args = {"render",    source, "-o",    out,   "--comp", "64x64",
                                         "--threads", "1",    "--gpu", "off", "--quiet"};
  Seconds process, libpng;
  double peak = 0;
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round) {
      const ProcessRun run = runProgram(args, state);
      process.keepBest(run.seconds);
      peak = std::max(peak, run.peakBytes);
      libpng.keepBest(secondsOf([&] {
        if (decodeWithLibpng(source) != size_t{4096} * 4096 * 4)
          state.SkipWithError("libpng could not decode the source");
      }));
    }
    state.SetIterationTime(process.wall);
  }
  const double budget = 4096.0 * 4096 * 4 + 40 * kMiB;
  state.counters["process_s"] = process.wall;
  state.counters["libpng_s"] = libpng.wall;
  state.counters["x_libpng"] = process.wall / libpng.wall;
  state.counters["x_libpng_cpu"] = process.cpu / libpng.cpu;
  state.counters["peak_MiB"] = peak / kMiB;
  state.counters["budget_MiB"] = budget / kMiB;
  state.counters["x_budget"] = peak / budget;
  fs::remove_all(dir);
}
BENCHMARK(bigSource)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// --- GPU frames in flight ----------------------------------------------------------------------------

// Peaks of one kind of run: the GPU's and the CPU's frames in flight, and the driver's own memory.
struct FramePeaks {
  double gpu = 1e300, cpu = 1e300, driver = 1e300;
};

void gpuFramesInFlight(benchmark::State& state) {
  const fs::path dir = benchFolder();
  const std::string source = (dir / "logo.png").string(), tiny = (dir / "tiny.png").string();
  writeStraightPng(source, samples::logoWithHoles(1024, 1024));
  writeStraightPng(tiny, samples::logoWithHoles(16, 16));
  const std::string scene = (dir / "turning.json").string();
  std::FILE* file = std::fopen(scene.c_str(), "w");
  if (file == nullptr) return state.SkipWithError("the scene file cannot be written");
  std::fputs(R"({"composition": {"width": 1920, "height": 1080, "frameRate": 24, "durationFrames": 4},
                 "controls": {"Rotation Y": [{"frame": 0, "value": -30}, {"frame": 3, "value": 30}]}})",
             file);
  std::fclose(file);
  const auto frames = [&](const char* gpu) {
    return std::vector<std::string>{
        "render",    source, "--scene", scene, "-o",     (dir / "f-####.png").string(), "--jobs", "3",
        "--threads", "2",    "--gpu",   gpu,   "--quiet"};
  };
  const auto tinyFrame = [&](const char* gpu) {
    return std::vector<std::string>{
        "render", tiny, "-o", (dir / "tiny-out.png").string(), "--comp", "16x16", "--gpu", gpu, "--quiet"};
  };
  // Peaks can only be raised by others' load, never lowered: the lowest of the rounds is the program's own.
  const auto measure = [&](FramePeaks& p) {
    const auto peakOf = [&](const std::vector<std::string>& args) {
      return runProgram(args, state).peakBytes;
    };
    const ProcessRun gpuRun = runProgram(frames("require"), state);
    p.gpu = std::min(p.gpu, gpuRun.peakBytes);
    p.cpu = std::min(p.cpu, peakOf(frames("off")));
    p.driver = std::min(p.driver, peakOf(tinyFrame("require")) - peakOf(tinyFrame("off")));
    return gpuRun.seconds.wall;
  };
  constexpr int kPeakRounds = 2;
  FramePeaks byDefault, held;
  for (auto _ : state) {
    double seconds = 0;
    for (int round = 0; round < kPeakRounds; ++round) {
      seconds += measure(byDefault);
      setenv("MALLOC_MMAP_THRESHOLD_", "131072", 1);
      measure(held);
      unsetenv("MALLOC_MMAP_THRESHOLD_");
    }
    state.SetIterationTime(seconds / kPeakRounds);
  }
  const double uploadAndReadBack = 16.0 * 1024 * 1024 + 16.0 * 1920 * 1080;
  const auto budget = [&](const FramePeaks& p) { return (p.gpu - p.driver) / (p.cpu + uploadAndReadBack); };
  state.counters["gpu_peak_MiB"] = byDefault.gpu / kMiB;
  state.counters["cpu_peak_MiB"] = byDefault.cpu / kMiB;
  state.counters["driver_MiB"] = byDefault.driver / kMiB;
  state.counters["frame_MiB"] = uploadAndReadBack / kMiB;
  state.counters["x_budget"] = budget(byDefault);
  state.counters["x_budget_held"] = budget(held);
  fs::remove_all(dir);
}
BENCHMARK(gpuFramesInFlight)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
