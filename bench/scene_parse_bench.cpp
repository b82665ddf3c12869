// Reading scene files: a scene whose control "Rotation Y" has N keyframes (about 30 bytes each) and whose
// camera position has N/10 (about 50 bytes each), parsed and read into a Scene, at two sizes to show that
// the time grows with the text and no faster; and a text of brackets nested far past the limit, refused.
// Reports bytes per second and the text's size in MB.
#include <benchmark/benchmark.h>

#include <string>

#include "imageio/tool_errors.h"
#include "scene/scene_file.h"

namespace {

using namespace stratova;

std::string keyframedScene(long keys) {
  std::string position, rotation;
  for (long f = 0; f < keys; ++f) {
    const std::string frame = std::to_string(f);
    rotation += (f ? ", " : "") + std::string("{\"frame\": ") + frame + ", \"value\": " + frame + "}";
    if (f % 10 == 0)
      position += (f ? ", " : "") + std::string("{\"frame\": ") + frame + ", \"value\": [" + frame +
                  ", 2.5, -" + frame + "]}";
  }
  return "{\"composition\": {\"width\": 1920, \"height\": 1080, \"frameRate\": 25},\n"
         " \"camera\": {\"position\": [" +
         position + "]},\n \"controls\": {\"Rotation Y\": [" + rotation + "]}}\n";
}

void parseKeyframes(benchmark::State& state) {
  const std::string text = keyframedScene(state.range(0));
  for (auto _ : state) {
    const cli::Scene scene = cli::parseScene(text, "bench.json", ".");
    benchmark::DoNotOptimize(scene.controls.size());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.counters["MB"] = static_cast<double>(text.size()) / 1e6;
}
BENCHMARK(parseKeyframes)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

void refuseDeepNesting(benchmark::State& state) {
  const std::string text =
      "{\"controls\": " + std::string(state.range(0), '[') + std::string(state.range(0), ']') + "}";
  for (auto _ : state) {
    try {
      cli::parseScene(text, "bench.json", ".");
      state.SkipWithError("accepted");
    } catch (const cli::UsageError& e) {
      benchmark::DoNotOptimize(e.what());
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(refuseDeepNesting)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
