// Fuzzes the module's entry point as the strict simulated host drives it: every input picks the frame's
// depth, the sizes of the source and of the composition, the Source Layer, a camera, and raw values for
// every control (NaN, infinities and out-of-range values included), then renders one frame. The process
// stops (and libFuzzer reports the input) when the render crashes, answers with an error, leaves anything
// obtained from the host, or breaks one of the host's rules.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "host/param_index.h"
#include "hostsim/host.h"

namespace {

using namespace stratova;

// Reads the input front to back; past its end every read gives zeros.
class Bytes {
 public:
  Bytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  double number() {
    // Mostly plain values in a useful range, sometimes any double at all.
    const uint8_t kind = byte();
    if (kind < 200) {
      const int16_t whole = static_cast<int16_t>(byte() | (byte() << 8));
      return whole / 8.0;
    }
    uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits |= static_cast<uint64_t>(byte()) << (8 * i);
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

hostsim::SourcePixels sourceOf(Bytes& in, int32_t w, int32_t h) {
  hostsim::SourcePixels s = hostsim::SourcePixels::solid(w, h, 0.0f, 0.0f, 0.0f, 0.0f);
  const uint8_t pattern = in.byte();
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const bool solid = ((x * 7 + y * 13 + pattern) % 5) < 3;
      float* p = s.pixel(x, y);
      p[0] = solid ? 1.0f : (pattern & 1 ? 0.25f : 0.0f);
      p[1] = p[0] * 0.5f, p[2] = p[0] * 0.75f, p[3] = p[0];
    }
  return s;
}

void fail(const char* what, const std::string& detail = "") {
  std::fprintf(stderr, "entry point fuzz: %s %s\n", what, detail.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static hostsim::SimulatedHost* host = [] {
    auto* h = new hostsim::SimulatedHost();
    h->setRenderThreads(2);
    h->setGpuChoice(hostsim::GpuChoice::Off);
    if (h->globalSetup().err != PF_Err_NONE) fail("global setup failed");
    return h;
  }();
  Bytes in(data, size);
  hostsim::Project& project = host->project();
  const uint8_t depth = in.byte() % 3;
  project.depth = depth == 0   ? hostsim::BitDepth::Eight
                  : depth == 1 ? hostsim::BitDepth::Sixteen
                               : hostsim::BitDepth::Float;
  const int32_t compW = 1 + in.byte() % 48, compH = 1 + in.byte() % 48;
  const int32_t srcW = 1 + in.byte() % 32, srcH = 1 + in.byte() % 32;
  hostsim::Composition& comp = project.addComposition("Comp", compW, compH);
  hostsim::Item& footage = project.addFootage("source", sourceOf(in, srcW, srcH), {1 + in.byte() % 3, 1});
  hostsim::Layer& sourceLayer = project.addFootageLayer(comp, footage);
  hostsim::Item& canvas = project.addFootage("canvas", sourceOf(in, compW, compH));
  hostsim::Layer& effectLayer = project.addFootageLayer(comp, canvas);
  if (in.byte() & 1) {
    const double zoom = in.number();
    project.addCameraLayer(comp, "cam", {in.number(), in.number(), in.number()},
                           {in.number(), in.number(), in.number()}, zoom);
  }
  hostsim::EffectInstance& effect = host->applyEffect(effectLayer);
  const uint8_t source = in.byte() % 3;
  effect.sourceLayer = source == 0   ? PF_LayerDefault_MYSELF
                       : source == 1 ? PF_LayerDefault_NONE
                                     : sourceLayer.id;
  for (int i = PARAM_POSITION_X; i < PARAM_COUNT; ++i) {
    if ((in.byte() & 3) == 0) continue;  // keeps its default
    const PF_ParamType type = effect.params()[i].param_type;
    if (type == PF_Param_FLOAT_SLIDER) effect.setSlider(i, in.number());
    if (type == PF_Param_ANGLE) effect.setAngleDegrees(i, std::fmod(in.number(), 30000.0));
    if (type == PF_Param_CHECKBOX || type == PF_Param_POPUP) effect.setInteger(i, in.byte() % 4);
  }
  const int32_t downsample = 1 + in.byte() % 3;
  const hostsim::RenderResult result = host->render(effect, {0.0, downsample});
  if (result.err != PF_Err_NONE) fail("render answered with host error", std::to_string(result.err));
  if (!(host->outstanding() == hostsim::OutstandingObjects{}))
    fail("the render kept something of the host's");
  if (const auto violations = host->violations(); !violations.empty())
    fail("host rule broken:", violations[0]);
  project.clear();
  return 0;
}
