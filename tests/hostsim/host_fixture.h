// A simulated host with the module loaded, a small composition and helpers to render through EffectMain
// and to render the same frame by calling the core directly.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "examples/sample_sources.h"
#include "host/param_index.h"
#include "hostsim/host.h"
#include "pipeline/frame_host.h"
#include "pipeline/render_frame.h"

namespace stratova::testing {

// Premultiplied floats of a sample source, as footage.
inline hostsim::SourcePixels footageOf(const FloatImage& image) {
  hostsim::SourcePixels s;
  s.width = image.width;
  s.height = image.height;
  s.argb = image.pixels;
  return s;
}

// A FrameHost with fixed answers, for rendering through the core directly.
class FixedFrameHost final : public FrameHost {
 public:
  bool cameraFound = false;
  CameraBasis camera;
  int32_t compW = 1920, compH = 1080;
  bool layerSizeKnown = false;
  float layerW = 0, layerH = 0;
  uint32_t formatCode = PF_PixelFormat_ARGB32;
  int32_t downsample = 1;

  bool queryCompCamera(CameraBasis& out, int32_t& w, int32_t& h) override {
    w = compW;
    h = compH;
    if (cameraFound) out = camera;
    return cameraFound;
  }
  bool querySourceLayerSize(float& w, float& h) override {
    w = layerW;
    h = layerH;
    return layerSizeKnown;
  }
  void queryPixelFormat(const FrameImage&, uint32_t& code) override { code = formatCode; }
  DownsampleFactor downsampleX() const override { return {1, static_cast<uint32_t>(downsample)}; }
  DownsampleFactor downsampleY() const override { return {1, static_cast<uint32_t>(downsample)}; }
};

class HostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host = std::make_unique<hostsim::SimulatedHost>();
    comp = &host->project().addComposition("Comp", 96, 54);
    logo = &host->project().addFootage("logo", footageOf(samples::logoWithHoles(40, 30)));
  }
  void TearDown() override {
    if (host) {
      EXPECT_EQ(host->outstanding(), hostsim::OutstandingObjects{}) << "everything obtained is given back";
      for (const std::string& violation : host->violations())
        ADD_FAILURE() << "host rule broken: " << violation;
    }
    host.reset();
  }

  // Global setup, a layer of the logo, and the effect applied to it.
  hostsim::EffectInstance& setUpEffect() {
    EXPECT_EQ(host->globalSetup().err, PF_Err_NONE);
    hostsim::Layer& layer = host->project().addFootageLayer(*comp, *logo);
    return host->applyEffect(layer);
  }

  // The same frame rendered by calling the core, from the given source and input images.
  hostsim::HostImage renderDirect(const hostsim::HostImage& input, const hostsim::HostImage* source,
                                  const RenderSettings& settings, FixedFrameHost& frameHost) {
    hostsim::HostImage output(input.width(), input.height(), input.depth());
    FrameInputs frame;
    frame.settings = settings;
    const PF_EffectWorld* in = input.world();
    frame.input = {{in->width, in->height, in->rowbytes, in->data}, in};
    if (source) {
      const PF_EffectWorld* s = source->world();
      frame.source = {{s->width, s->height, s->rowbytes, s->data}, s};
    }
    frame.output = {output.width(), output.height(), output.world()->rowbytes, output.world()->data};
    frameHost.formatCode = hostsim::pixelFormatOf(input.depth());
    EXPECT_EQ(renderFrame(frame, frameHost), 0);
    return output;
  }

  std::unique_ptr<hostsim::SimulatedHost> host;
  hostsim::Composition* comp = nullptr;
  hostsim::Item* logo = nullptr;
};

// Every channel of two host images, exactly.
inline void expectSameImage(const hostsim::HostImage& a, const hostsim::HostImage& b) {
  ASSERT_EQ(a.width(), b.width());
  ASSERT_EQ(a.height(), b.height());
  for (int32_t y = 0; y < a.height(); ++y)
    for (int32_t x = 0; x < a.width(); ++x)
      for (int c = 0; c < 4; ++c)
        ASSERT_EQ(a.rawChannel(x, y, c), b.rawChannel(x, y, c)) << x << "," << y << "," << c;
}

// Row r of a layer-to-world matrix (0-2 the axes, 3 the position), narrowed to float as the module does.
inline Vec3 matrixRow(const A_Matrix4& m, int r) {
  return {static_cast<float>(m.mat[r][0]), static_cast<float>(m.mat[r][1]), static_cast<float>(m.mat[r][2])};
}

inline bool anyOpaquePixel(const hostsim::HostImage& image) {
  for (int32_t y = 0; y < image.height(); ++y)
    for (int32_t x = 0; x < image.width(); ++x)
      if (image.channel(x, y, 0) > 0.5f) return true;
  return false;
}

}  // namespace stratova::testing
