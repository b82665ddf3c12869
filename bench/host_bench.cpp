// Whole frames through the module's entry point on the simulated host, at one and two host threads:
// the default 64-slice stack of a 1024 x 1024 source with holes in a 1920 x 1080 composition.
#include <benchmark/benchmark.h>

#include "examples/sample_sources.h"
#include "hostsim/host.h"

namespace {

using namespace stratova;

void renderThroughEffectMain(benchmark::State& state) {
  hostsim::SimulatedHost host;
  host.setRenderThreads(static_cast<int>(state.range(0)));
  hostsim::Composition& comp = host.project().addComposition("Comp", 1920, 1080);
  const FloatImage logo = samples::logoWithHoles(1024, 1024);
  hostsim::Item& source = host.project().addFootage("logo", {logo.width, logo.height, logo.pixels});
  hostsim::Layer& sourceLayer = host.project().addFootageLayer(comp, source);
  hostsim::Item& canvas = host.project().addFootage("canvas", hostsim::SourcePixels::transparent(1920, 1080));
  hostsim::Layer& layer = host.project().addFootageLayer(comp, canvas);
  host.globalSetup();
  hostsim::EffectInstance& effect = host.applyEffect(layer);
  effect.sourceLayer = sourceLayer.id;
  for (auto _ : state) {
    const hostsim::RenderResult result = host.render(effect);
    if (result.err != PF_Err_NONE) state.SkipWithError("the render failed");
    benchmark::DoNotOptimize(result.output.world()->data);
  }
  host.globalSetdown();
}
BENCHMARK(renderThroughEffectMain)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
