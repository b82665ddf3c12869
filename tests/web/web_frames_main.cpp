// Renders seeded random scenes with the page's renderer and prints one line per scene: its number, a digest
// of the frame's pixels and one of the values it was rendered with. Built natively and as WebAssembly (run
// by Node): both must print the same lines.
// Usage: web_frames CONTROLS_JSON FIRST_SEED COUNT
#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/web/random_scenes.h"
#include "web/web_renderer.h"

int main(int argc, char** argv) {
  using namespace stratova;
  if (argc != 4) {
    std::fprintf(stderr, "usage: web_frames CONTROLS_JSON FIRST_SEED COUNT\n");
    return 2;
  }
  std::ifstream in(argv[1]);
  std::stringstream controls;
  controls << in.rdbuf();
  web::WebRenderer renderer(2);
  renderer.setControls(controls.str());
  const long first = std::atol(argv[2]), count = std::atol(argv[3]);
  for (long seed = first; seed < first + count; ++seed) {
    const webtest::RandomScene scene = webtest::randomScene(static_cast<uint64_t>(seed));
    try {
      renderer.setScene(scene.json);
      renderer.setImage(web::ImageRole::Source,
                        web::decodePng(scene.sourcePng.data(), scene.sourcePng.size(), "source.png"));
      if (scene.inputPng.empty())
        renderer.clearImage(web::ImageRole::Input);
      else
        renderer.setImage(web::ImageRole::Input,
                          web::decodePng(scene.inputPng.data(), scene.inputPng.size(), "input.png"));
      const web::RenderedFrame& frame = renderer.render(scene.frame, scene.downsample);
      uint64_t values =
          webtest::fnv1a(frame.values.values.data(), frame.values.values.size() * sizeof(double));
      std::printf("%ld %dx%d %016" PRIx64 " %016" PRIx64 "\n", seed, frame.output.width, frame.output.height,
                  webtest::fnv1a(frame.output.bytes.data(), frame.output.bytes.size()), values);
    } catch (const std::exception& e) {
      std::printf("%ld refused: %s\n", seed, e.what());
    }
  }
  return 0;
}
