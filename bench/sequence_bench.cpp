// A whole sequence through `stratova render`'s sequence renderer: 60 frames of a 1920 x 1080 keyframed
// scene (the default look of a 1024 x 1024 source with holes, Rotation Y animated from 0 to 360 degrees),
// written as PNG files. renderSequence runs it in this process, processSequence runs the `stratova` program
// on the same scene as a child process, timed from start to exit. Reports, for the same frames in the same
// run:
//   x_module  the whole sequence's time over the sum of the module's own render times at one thread
//             (measured by renderSequence's one-thread run, which runs first)
//   peak_MB   the process's peak resident memory during the sequence, and x_budget that peak over two
//             float frames per frame in flight plus the float source (renderSequence)
//   x_1thread the sequence's time over that of the same benchmark's run at one thread (threads:1/jobs:1)
// With one thread each frame is written before the next renders; with more, while the next renders.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "examples/sample_sources.h"
#include "imageio/image_files.h"
#include "scene/scene.h"
#include "scene/scene_project.h"
#include "sequence/frame_sink.h"
#include "sequence/progress_listener.h"
#include "sequence/sequence_renderer.h"
#include "tests/cmd/stratova_child.h"

namespace {

using namespace stratova;
namespace fs = std::filesystem;

constexpr long kFrames = 60;

// Peak resident memory since the last reset, in bytes.
double peakResidentBytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) * 1024.0;
  return 0;
}

void resetPeakResident() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

// The folder of the benchmark's files, with the source written in it.
fs::path benchFolder() {
  const fs::path dir = fs::temp_directory_path() / ("stratova-sequence-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const FloatImage logo = samples::logoWithHoles(1024, 1024);
  cli::FileImage file{logo.width, logo.height, {}};
  for (size_t i = 0; i < logo.pixels.size(); i += 4) {
    const float a = logo.pixels[i];
    for (int c = 1; c < 4; ++c) file.rgba.push_back(a > 0 ? logo.pixels[i + c] / a : 0.0f);
    file.rgba.push_back(a);
  }
  cli::writeImageFile((dir / "logo.png").string(), file, 8);
  return dir;
}

// The module's own time for the sequence at one thread, from renderSequence's first run.
double oneThreadModuleSeconds = 0;

// The sequence's time, a frame's, and the time over that of the same benchmark's one-thread case
// (`oneThreadSeconds`, set by that case, which runs first).
void reportSequenceTime(benchmark::State& state, double seconds, bool oneThread, double& oneThreadSeconds) {
  state.SetIterationTime(seconds);
  state.counters["seconds"] = seconds;
  state.counters["frame_ms"] = 1000 * seconds / kFrames;
  if (oneThread) oneThreadSeconds = seconds;
  if (oneThreadSeconds > 0) state.counters["x_1thread"] = seconds / oneThreadSeconds;
}

void renderSequence(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  const int jobs = static_cast<int>(state.range(1));
  const fs::path dir = benchFolder();
  cli::Scene scene;
  scene.compW = 1920;
  scene.compH = 1080;
  scene.duration = kFrames / 30.0;
  scene.source = (dir / "logo.png").string();
  cli::SceneControl rotation;
  rotation.name = "Rotation Y";
  rotation.value.keys = {{0, "0", {}, {}, ""}, {kFrames - 1, "360", {}, {}, ""}};
  scene.controls.push_back(rotation);

  for (auto _ : state) {
    hostsim::SimulatedHost host;
    host.setRenderThreads(threads);
    host.setGpuChoice(hostsim::GpuChoice::Off);
    host.keepLayerImages(true);
    const cli::SceneSetup setup = cli::setUpScene(host, scene, 0);
    cli::SequenceJob job;
    job.effect = setup.effect;
    for (long f = 0; f < kFrames; ++f) job.frames.push_back(f);
    job.jobs = jobs;
    cli::SinkSettings files;
    files.output = (dir / "out" / "f_####.png").string();
    files.frameRate = scene.frameRate;
    const auto sink = cli::makeFrameSink(files);
    cli::SilentProgress progress;
    resetPeakResident();
    const auto start = std::chrono::steady_clock::now();
    const cli::SequenceStats stats = cli::renderSequence(host, job, *sink, progress);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double peak = peakResidentBytes();
    host.globalSetdown();
    static double oneThreadSeconds = 0;
    reportSequenceTime(state, seconds, threads == 1 && jobs == 1, oneThreadSeconds);
    const double floatFrame = 1920.0 * 1080 * 16, source = 1024.0 * 1024 * 16;
    state.counters["module_s"] = stats.moduleSeconds;
    state.counters["x_module"] = seconds / stats.moduleSeconds;
    if (threads == 1 && jobs == 1) oneThreadModuleSeconds = stats.moduleSeconds;
    state.counters["peak_MB"] = peak / 1e6;
    state.counters["x_budget"] = peak / (2 * floatFrame * jobs + source);
  }
  fs::remove_all(dir);
}
BENCHMARK(renderSequence)
    ->ArgNames({"threads", "jobs"})
    ->Args({1, 1})
    ->Args({2, 1})
    ->Args({2, 2})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

// The same sequence through the program, as a user runs it.
void processSequence(benchmark::State& state) {
  const std::string threads = std::to_string(state.range(0)), jobs = std::to_string(state.range(1));
  const fs::path dir = benchFolder();
  const std::string sceneFile = (dir / "scene.json").string();
  std::ofstream(sceneFile) << "{\"composition\": {\"width\": 1920, \"height\": 1080, \"frameRate\": 30, "
                           << "\"duration\": " << kFrames / 30.0 << "}, \"source\": \"logo.png\", "
                           << "\"controls\": {\"Rotation Y\": [{\"frame\": 0, \"value\": 0}, {\"frame\": "
                           << kFrames - 1 << ", \"value\": 360}]}}\n";
  for (auto _ : state) {
    cli::testing::ChildRun run;
    const auto start = std::chrono::steady_clock::now();
    run = cli::testing::runStratovaChild({"render", "--scene", sceneFile, "-o",
                                          (dir / "out" / "f_####.png").string(), "--threads", threads,
                                          "--jobs", jobs, "--gpu", "off", "--quiet"});
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (run.exitCode != 0) state.SkipWithError(("stratova failed: " + run.err).c_str());
    static double oneThreadSeconds = 0;
    reportSequenceTime(state, seconds, threads == "1" && jobs == "1", oneThreadSeconds);
    if (oneThreadModuleSeconds > 0) state.counters["x_module"] = seconds / oneThreadModuleSeconds;
  }
  fs::remove_all(dir);
}
BENCHMARK(processSequence)
    ->ArgNames({"threads", "jobs"})
    ->Args({1, 1})
    ->Args({2, 1})
    ->Args({2, 2})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
