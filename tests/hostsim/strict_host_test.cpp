// The simulated host refuses, and records as violations, what the real host would not forgive; its
// streams vary with time, so a module asking at the wrong time renders a wrong picture.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <stdexcept>

#include "host/comp_queries.h"
#include "hostsim/command_context.h"
#include "hostsim/param_values.h"
#include "sdk/stratova_gpu_suite.h"
#include "tests/hostsim/host_fixture.h"

namespace stratova::testing {
namespace {

using hostsim::BitDepth;
using hostsim::HostImage;

class StrictHost : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    effect = &setUpEffect();
  }
  // Takes the violations recorded so far (so that the fixture's own check passes) and returns them.
  std::vector<std::string> takeViolations() {
    std::vector<std::string> v = host->violations();
    host->clearViolations();
    return v;
  }
  SPBasicSuite& basic() { return *host->basicSuite(); }

  hostsim::EffectInstance* effect = nullptr;
};

TEST_F(StrictHost, ReleasesMustMatchAcquisitions) {
  EXPECT_EQ(basic().ReleaseSuite("AEGP Layer Suite", 15), kSPSuiteNotFoundError) << "never acquired";
  const void* suite = nullptr;
  ASSERT_EQ(basic().AcquireSuite("AEGP Layer Suite", 15, &suite), kSPNoError);
  EXPECT_EQ(basic().ReleaseSuite("AEGP Layer Suite", 14), kSPSuiteNotFoundError) << "another version";
  EXPECT_EQ(basic().ReleaseSuite("AEGP Layer Suite", 15), kSPNoError);
  EXPECT_EQ(basic().ReleaseSuite("AEGP Layer Suite", 15), kSPSuiteNotFoundError) << "released twice";
  EXPECT_EQ(takeViolations().size(), 3u);
}

// The host hands out the published names and version numbers, whatever a module's declarations say.
TEST_F(StrictHost, OnlyThePublishedVersionsAreProvided) {
  struct Case {
    const char* name;
    int32_t version;
    bool provided;
  };
  const Case cases[] = {
      {"PF ANSI Suite", 1, true},       {"PF World Suite", 2, true},          {"PF Iterate8 Suite", 1, true},
      {"AEGP Utility Suite", 13, true}, {"AEGP PF Interface Suite", 1, true}, {"AEGP Layer Suite", 15, true},
      {"AEGP Comp Suite", 25, true},    {"AEGP Comp Suite", 26, true},        {"AEGP Item Suite", 14, true},
      {"AEGP Stream Suite", 11, true},  {"AEGP Effect Suite", 4, true},       {"AEGP Effect Suite", 5, true},
      {"AEGP Layer Suite", 9, false},   {"AEGP Comp Suite", 12, false},       {"AEGP Stream Suite", 6, false},
      {"AEGP Utility Suite", 6, false}, {"AEGP Effect Suite", 6, false},      {"PF World Suite", 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.version));
    const void* suite = nullptr;
    const SPErr err = basic().AcquireSuite(c.name, c.version, &suite);
    EXPECT_EQ(err == kSPNoError && suite != nullptr, c.provided);
    if (suite != nullptr) basic().ReleaseSuite(c.name, c.version);
    EXPECT_EQ(takeViolations().size(), c.provided ? 0u : 1u);
  }
}

// A table has every published slot; a call into a slot the host does not implement stops the process
// instead of landing in another function.
TEST_F(StrictHost, SlotsTheHostDoesNotImplementTrap) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const void* suite = nullptr;
  ASSERT_EQ(basic().AcquireSuite("AEGP Layer Suite", 15, &suite), kSPNoError);
  const auto* layers = static_cast<const AEGP_LayerSuite9*>(suite);
  EXPECT_NE(reinterpret_cast<const void*>(layers->AEGP_GetLayerToWorldXform),
            reinterpret_cast<const void*>(layers->AEGP_GetActiveLayer));
  EXPECT_DEATH(layers->AEGP_GetActiveLayer(), "does not implement");
  basic().ReleaseSuite("AEGP Layer Suite", 15);
}

TEST_F(StrictHost, CheckOutsAtTheCommandsTimeAndBalancedCheckIns) {
  host->withCommandInData(*effect, {0.5}, [&](PF_InData* in) {
    PF_InteractCallbacks& cb = in->inter;
    struct WrongTime {
      A_long time, step;
      A_u_long scale;
    };
    for (const WrongTime& w : {WrongTime{in->current_time + 1, in->time_step, in->time_scale},
                               WrongTime{in->current_time, in->time_step * 2, in->time_scale},
                               WrongTime{in->current_time * 2, in->time_step * 2, in->time_scale * 2}}) {
      PF_ParamDef layer{};
      EXPECT_NE(cb.checkout_param(in->effect_ref, PARAM_SOURCE_LAYER, w.time, w.step, w.scale, &layer),
                PF_Err_NONE);
    }
    EXPECT_EQ(takeViolations().size(), 3u) << "three check-outs at another time";

    PF_ParamDef layer{};
    ASSERT_EQ(cb.checkout_param(in->effect_ref, PARAM_SOURCE_LAYER, in->current_time, in->time_step,
                                in->time_scale, &layer),
              PF_Err_NONE);
    EXPECT_EQ(cb.checkin_param(in->effect_ref, &layer), PF_Err_NONE);
    EXPECT_NE(cb.checkin_param(in->effect_ref, &layer), PF_Err_NONE) << "checked in twice";
    PF_ParamDef never{};
    EXPECT_NE(cb.checkin_param(in->effect_ref, &never), PF_Err_NONE) << "never checked out";
    EXPECT_EQ(takeViolations().size(), 2u);
  });
}

// Every image the host makes has padded rows: row bytes beyond width times pixel size, filled with a
// pattern that shows a write past a row's end.
TEST_F(StrictHost, ImagesHavePaddedRows) {
  for (BitDepth depth : {BitDepth::Eight, BitDepth::Sixteen, BitDepth::Float}) {
    HostImage image(5, 3, depth);
    EXPECT_GT(image.world()->rowbytes, 5 * hostsim::bytesPerPixel(depth));
    EXPECT_TRUE(image.paddingIntact());
    image.row(1)[5 * hostsim::bytesPerPixel(depth)] ^= 1;
    EXPECT_FALSE(image.paddingIntact());
  }
}

// Each image has its own padding, as in the application: the images a render hands out one after another
// (its input, its output, the layer it checks out) all have different row bytes for the same size, so a
// module reading one with another's row bytes reads wrong pixels.
TEST_F(StrictHost, ImagesMadeInARowHaveDifferentPadding) {
  std::set<A_long> rowBytes;
  for (int i = 0; i < 3; ++i) {
    const HostImage image(5, 3, BitDepth::Eight);
    EXPECT_EQ(image.world()->rowbytes % 4, 0);
    EXPECT_TRUE(image.paddingIntact());
    rowBytes.insert(image.world()->rowbytes);
  }
  EXPECT_EQ(rowBytes.size(), 3u);
}

// Our GPU choice suite answers the choice in both versions: 1 for modules built before version 2, which
// only ask for the choice, and 2.
TEST_F(StrictHost, GpuChoiceSuiteAnswersInBothVersions) {
  host->setGpuChoice(hostsim::GpuChoice::Any);
  for (const int32_t version : {kStratovaGpuChoiceSuiteVersion1, kStratovaGpuChoiceSuiteVersion2}) {
    const void* table = nullptr;
    ASSERT_EQ(host->basicSuite()->AcquireSuite(kStratovaGpuChoiceSuite, version, &table), kSPNoError);
    ASSERT_NE(table, nullptr);
    Stratova_GpuChoice choice = -1;
    EXPECT_EQ(static_cast<const Stratova_GpuChoiceSuite1*>(table)->GetGpuChoice(&choice), 0);
    EXPECT_EQ(choice, Stratova_GpuChoice_ANY);
    EXPECT_EQ(host->basicSuite()->ReleaseSuite(kStratovaGpuChoiceSuite, version), kSPNoError);
  }
}

// Where the address-space limit leaves the GPU driver too little room to start in, the suite offers the
// module no device whatever the host's choice, and the host keeps the reason for the frames it reports.
TEST_F(StrictHost, GpuChoiceSuiteOffersNoDeviceWhereTheDriverHasNoRoom) {
#if !STRATOVA_GPU_VULKAN
  GTEST_SKIP() << "this build starts no GPU driver";
#elif defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer cannot run with the address space capped";
#else
  host->setGpuChoice(hostsim::GpuChoice::Any);
  ASSERT_EQ(host->offeredGpuChoice(), hostsim::GpuChoice::Any) << host->gpuWithheld();
  // In a child, with the address space capped at 100 MiB beyond what it maps.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    unsigned long long pages = 0;
    FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr || std::fscanf(statm, "%llu", &pages) != 1) ::_exit(3);
    std::fclose(statm);
    const rlim_t cap = pages * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + (rlim_t{100} << 20);
    const rlimit limit{cap, cap};
    if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(3);
    const void* table = nullptr;
    Stratova_GpuChoice choice = -1;
    if (host->basicSuite()->AcquireSuite(kStratovaGpuChoiceSuite, kStratovaGpuChoiceSuiteVersion2, &table) !=
            kSPNoError ||
        static_cast<const Stratova_GpuChoiceSuite2*>(table)->GetGpuChoice(&choice) != 0)
      ::_exit(4);
    host->basicSuite()->ReleaseSuite(kStratovaGpuChoiceSuite, kStratovaGpuChoiceSuiteVersion2);
    if (choice != Stratova_GpuChoice_OFF) ::_exit(1);
    ::_exit(host->gpuWithheld().find("the address-space limit (ulimit -v) of ") == 0 ? 0 : 2);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: a device offered, 2: no reason kept, 3: no cap, 4: no suite";
#endif
}

// A transparent footage keeps no floats, and its images are zero in every depth and resolution.
TEST_F(StrictHost, TransparentFootageHoldsNoPixels) {
  const hostsim::SourcePixels clear = hostsim::SourcePixels::transparent(7, 5);
  EXPECT_TRUE(clear.argb.empty());
  for (BitDepth depth : {BitDepth::Eight, BitDepth::Sixteen, BitDepth::Float})
    for (int downsample : {1, 2}) {
      const HostImage image = HostImage::fromSource(clear, depth, downsample);
      EXPECT_EQ(image.width(), downsample == 1 ? 7 : 4);
      EXPECT_TRUE(image.paddingIntact());
      for (int32_t y = 0; y < image.height(); ++y)
        for (int32_t x = 0; x < image.width(); ++x)
          for (int c = 0; c < 4; ++c) ASSERT_EQ(image.rawChannel(x, y, c), 0.0);
      EXPECT_EQ(image.toSource().argb.size(), static_cast<size_t>(image.width()) * image.height() * 4);
    }
}

// Footage kept as the host's own image is what a full-resolution layer shows, without a copy; below full
// resolution, and rendered, it gives what the same footage kept as floats gives.
TEST_F(StrictHost, ImageFootageIsShownItselfAndRendersAsFloatFootage) {
  for (BitDepth depth : {BitDepth::Eight, BitDepth::Sixteen, BitDepth::Float}) {
    SCOPED_TRACE(static_cast<int>(depth));
    host->project().depth = depth;
    auto image = std::make_shared<const HostImage>(HostImage::fromSource(logo->pixels, depth));
    hostsim::Item& kept = host->project().addFootage("kept", image);
    hostsim::Layer& layer = host->project().addFootageLayer(*comp, kept);
    EXPECT_EQ(host->layerImage(&layer, 1, 0.0), image);
    for (int downsample : {2, 3}) {
      const auto shown = host->layerImage(&layer, downsample, 0.0);
      expectSameImage(*shown, HostImage::fromSource(logo->pixels, depth, downsample));
      EXPECT_TRUE(shown->paddingIntact());
    }
    const HostImage fromFloats = host->render(*effect).output;
    hostsim::EffectInstance& onImage = host->applyEffect(layer);
    expectSameImage(host->render(onImage).output, fromFloats);
  }
}

TEST_F(StrictHost, AnExpressionTheHostCannotEvaluateIsAnError) {
  effect->expressions()[PARAM_POSITION_X] = {"thisComp.layer(\"Nowhere\").transform.position[0]", true};
  EXPECT_THROW(host->render(*effect), hostsim::ExpressionError);
  EXPECT_THROW(hostsim::streamValueOf(*effect, PARAM_POSITION_X, false, 0.0), hostsim::ExpressionError);
  EXPECT_EQ(hostsim::streamValueOf(*effect, PARAM_POSITION_X, true, 0.0), 0.0) << "before the expression";
  effect->expressions()[PARAM_POSITION_X].enabled = false;
  EXPECT_EQ(host->render(*effect).err, PF_Err_NONE);
}

// A keyframed camera and a keyframed control on a layer that starts later than the composition: the frame
// at composition time 1.5 s equals the core's frame with the values of that moment, and differs from the
// frame a module would make that took the layer's own time for composition time.
TEST_F(StrictHost, StreamsAreReadAtTheFramesCompositionTime) {
  hostsim::Layer& layer = effect->layer();
  layer.startTime = 0.5;
  hostsim::Layer& camera = host->project().addCameraLayer(*comp, "cam", {48, 27, -120}, {48, 27, 0}, 100);
  camera.transform.positionKeys.set(0.0, {48, 27, -120});
  camera.transform.positionKeys.set(2.0, {140, -20, -60});
  camera.camera.zoomKeys.set(0.0, 100);
  camera.camera.zoomKeys.set(2.0, 60);
  effect->keyframes()[PARAM_ROTATION_Y].set(0.0, 0.0);
  effect->keyframes()[PARAM_ROTATION_Y].set(2.0, 80.0);
  effect->setSlider(PARAM_DEPTH, 40.0);

  auto coreFrameAt = [&](double t) {
    FixedFrameHost answers;
    answers.cameraFound = true;
    const A_Matrix4 m = host->project().layerToWorld(camera, t);
    answers.camera = {matrixRow(m, 3), matrixRow(m, 2), matrixRow(m, 0), matrixRow(m, 1),
                      fieldOfViewForZoom(static_cast<float>(camera.camera.zoomAt(t)), 96)};
    answers.compW = 96;
    answers.compH = 54;
    answers.layerSizeKnown = true;
    answers.layerW = 40;
    answers.layerH = 30;
    RenderSettings settings;
    settings.depth = 40.0f;
    settings.rotationY = static_cast<float>(80.0 * t / 2.0);
    const HostImage input = HostImage::fromSource(logo->pixels, host->project().depth);
    return renderDirect(input, nullptr, settings, answers);
  };
  const hostsim::RenderResult frame = host->render(*effect, {1.5});
  ASSERT_EQ(frame.err, PF_Err_NONE);
  EXPECT_TRUE(anyOpaquePixel(frame.output));
  expectSameImage(frame.output, coreFrameAt(1.5));

  const HostImage atLayerTime = coreFrameAt(1.0);
  bool differs = false;
  for (int32_t y = 0; y < atLayerTime.height() && !differs; ++y)
    for (int32_t x = 0; x < atLayerTime.width() && !differs; ++x)
      differs = atLayerTime.rawChannel(x, y, 0) != frame.output.rawChannel(x, y, 0);
  EXPECT_TRUE(differs) << "the scene must look different one second earlier, or the test shows nothing";
}

// A time the host's 32-bit time value cannot hold is refused, not wrapped round to another time: at 29.97
// fps (30000 ticks a second) the last frame it holds is 2 145 338.
TEST_F(StrictHost, ATimeBeyondTheHostsTimeValueIsRefused) {
  comp->frameRate = {30000, 1001};
  EXPECT_EQ(host->render(*effect, {comp->frameTime(2'145'338)}).err, PF_Err_NONE);
  EXPECT_THROW(host->render(*effect, {comp->frameTime(2'200'000)}), std::out_of_range);
}

// 16-bit and float frames reach the module with the host's pixel formats: full opacity is 32768 and 1.0,
// not an 8-bit 255 read from the wrong bytes.
TEST_F(StrictHost, DeepFramesAreRenderedInTheirDepth) {
  const std::pair<BitDepth, double> depths[] = {
      {BitDepth::Eight, 255.0}, {BitDepth::Sixteen, 32768.0}, {BitDepth::Float, 1.0}};
  for (const auto& [depth, opaque] : depths) {
    host->project().depth = depth;
    const hostsim::RenderResult result = host->render(*effect);
    ASSERT_EQ(result.err, PF_Err_NONE);
    double maxAlpha = 0;
    for (int32_t y = 0; y < result.output.height(); ++y)
      for (int32_t x = 0; x < result.output.width(); ++x)
        maxAlpha = std::max(maxAlpha, result.output.rawChannel(x, y, 0));
    EXPECT_EQ(maxAlpha, opaque) << static_cast<int>(depth);
  }
}

}  // namespace
}  // namespace stratova::testing
