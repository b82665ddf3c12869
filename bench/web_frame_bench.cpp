// The frames the browser test drags, rendered natively by the page's renderer (the frame pipeline, as the
// WebAssembly build runs it in the page): the default look and a 256-slice turned look of the example logo
// in a 1920 x 1080 composition at half resolution (960 x 540), on one thread and on two. The page's
// release-to-full-frame time is measured against these.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>

#include "hostsim/module_loader.h"
#include "serve/controls_json.h"
#include "web/web_renderer.h"

namespace {

using namespace stratova;

const std::string& controls() {
  static const std::string json = cli::controlsJson(hostsim::defaultModulePath());
  return json;
}

void renderLook(benchmark::State& state, const std::string& scene) {
  web::WebRenderer renderer(static_cast<int>(state.range(0)));
  renderer.setControls(controls());
  std::ifstream in(STRATOVA_EXAMPLES "/logo.png", std::ios::binary);
  const std::vector<unsigned char> png((std::istreambuf_iterator<char>(in)),
                                       std::istreambuf_iterator<char>());
  renderer.setImage(web::ImageRole::Source, web::decodePng(png.data(), png.size(), "logo.png"));
  renderer.setScene(scene);
  for (auto _ : state) benchmark::DoNotOptimize(renderer.render(0, 2));
}

void defaultLook(benchmark::State& state) {
  renderLook(state, R"json({"composition": {"width": 1920, "height": 1080}, "source": "logo.png"})json");
}

void turned256(benchmark::State& state) {
  renderLook(state, R"json({"composition": {"width": 1920, "height": 1080}, "source": "logo.png",
    "controls": {"Slice Mode": "Keep Count (vary density)", "Slice Count": 256, "Rotation Y": 35,
                 "Rotation X": -15}})json");
}

BENCHMARK(defaultLook)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(turned256)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
