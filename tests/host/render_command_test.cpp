#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <thread>
#include <vector>

#include "hostsim/gpu_choice.h"
#include "sdk/stratova_gpu_suite.h"
#include "tests/hostsim/host_fixture.h"

namespace stratova::testing {
namespace {

using hostsim::BitDepth;
using hostsim::HostImage;

// The effect sits on a composition-sized layer of letter shapes; "Source Layer" may point at the logo.
class RenderCommand : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    canvas = &host->project().addFootage("canvas", footageOf(samples::letterBlocks(96, 54)));
    logoLayer = &host->project().addFootageLayer(*comp, *logo);
    canvasLayer = &host->project().addFootageLayer(*comp, *canvas);
    ASSERT_EQ(host->globalSetup().err, PF_Err_NONE);
    effect = &host->applyEffect(*canvasLayer);
  }

  HostImage image(const hostsim::Item& item, int32_t downsample = 1) {
    return HostImage::fromSource(item.pixels, host->project().depth, downsample);
  }
  // The answers the host gives for this composition: no camera, its own size, the chosen layer's size.
  FixedFrameHost hostAnswers(const hostsim::Item& sourceItem) {
    FixedFrameHost answers;
    answers.compW = 96;
    answers.compH = 54;
    answers.layerSizeKnown = true;
    answers.layerW = static_cast<float>(sourceItem.width);
    answers.layerH = static_cast<float>(sourceItem.height);
    return answers;
  }

  hostsim::Item* canvas = nullptr;
  hostsim::Layer* logoLayer = nullptr;
  hostsim::Layer* canvasLayer = nullptr;
  hostsim::EffectInstance* effect = nullptr;
};

TEST_F(RenderCommand, EqualsTheCoreCalledDirectlyInEveryDepth) {
  effect->sourceLayer = logoLayer->id;
  effect->setAngleDegrees(PARAM_ROTATION_Y, 30.0);
  effect->setSlider(PARAM_BEVEL_WIDTH, 10.0);
  effect->setSlider(PARAM_SCALE_X, 250.0);
  RenderSettings settings;
  settings.rotationY = 30.0f;
  settings.bevelWidth = percentToFraction(10.0f);
  settings.scaleX = percentToFraction(250.0f);
  for (BitDepth depth : {BitDepth::Eight, BitDepth::Sixteen, BitDepth::Float}) {
    SCOPED_TRACE(static_cast<int>(depth));
    host->project().depth = depth;
    const hostsim::RenderResult result = host->render(*effect);
    ASSERT_EQ(result.err, PF_Err_NONE);
    EXPECT_EQ(result.output.depth(), depth);
    EXPECT_TRUE(anyOpaquePixel(result.output));
    FixedFrameHost answers = hostAnswers(*logo);
    const HostImage source = image(*logo);
    expectSameImage(result.output, renderDirect(image(*canvas), &source, settings, answers));
  }
}

TEST_F(RenderCommand, WithoutSourcePixelsTheInputIsExtruded) {
  hostsim::Layer& null = host->project().addNullLayer(*comp, "no pixels");
  FixedFrameHost answers = hostAnswers(*canvas);
  const HostImage expected = renderDirect(image(*canvas), nullptr, RenderSettings{}, answers);
  EXPECT_TRUE(anyOpaquePixel(expected));

  effect->sourceLayer = PF_LayerDefault_NONE;
  expectSameImage(host->render(*effect).output, expected);

  effect->sourceLayer = null.id;
  expectSameImage(host->render(*effect).output, expected);
}

TEST_F(RenderCommand, FailedCheckOutRendersTheInputAndChecksNothingIn) {
  effect->sourceLayer = logoLayer->id;
  host->faults().failCheckout = true;
  FixedFrameHost answers = hostAnswers(*logo);  // the layer size still comes from the chosen layer
  const HostImage expected = renderDirect(image(*canvas), nullptr, RenderSettings{}, answers);
  const hostsim::RenderResult result = host->render(*effect);
  EXPECT_EQ(result.err, PF_Err_NONE);
  expectSameImage(result.output, expected);
}

TEST_F(RenderCommand, CompositeOnOriginalOverATransparentCastKeepsTheInput) {
  effect->sourceLayer = logoLayer->id;
  effect->setSlider(PARAM_POSITION_Z, -5000.0);  // the whole stack lies behind the camera
  effect->setInteger(PARAM_COMPOSITE_ON_ORIGINAL, 1);
  for (BitDepth depth : {BitDepth::Eight, BitDepth::Sixteen, BitDepth::Float}) {
    host->project().depth = depth;
    expectSameImage(host->render(*effect).output, image(*canvas));
  }
}

TEST_F(RenderCommand, HalfResolutionWithoutLayerSizeKeepsTheCardsFullSize) {
  host->setApplication(PF_APPL_ID_PREMIERE);  // neither host query answers in Premiere Pro
  effect->sourceLayer = logoLayer->id;
  const hostsim::RenderResult result = host->render(*effect, {0.0, 2});
  ASSERT_EQ(result.output.width(), 48);
  ASSERT_EQ(result.output.height(), 27);
  FixedFrameHost answers;  // 1920 x 1080, no camera, no layer size
  answers.downsample = 2;
  const HostImage source = image(*logo, 2);
  expectSameImage(result.output, renderDirect(image(*canvas, 2), &source, RenderSettings{}, answers));
}

TEST_F(RenderCommand, ParallelRendersGiveIdenticalFrames) {
  effect->sourceLayer = logoLayer->id;
  effect->setSlider(PARAM_OPACITY, 60.0);
  const HostImage reference = host->render(*effect).output;
  std::vector<HostImage> frames(4);
  std::vector<std::thread> threads;
  for (HostImage& frame : frames) threads.emplace_back([&] { frame = host->render(*effect).output; });
  for (std::thread& t : threads) t.join();
  for (const HostImage& frame : frames) expectSameImage(frame, reference);
}

TEST_F(RenderCommand, AnyNumberOfHostThreadsGivesTheSameFrame) {
  effect->sourceLayer = logoLayer->id;
  effect->setAngleDegrees(PARAM_ROTATION_Y, 40.0);
  host->setRenderThreads(1);
  const HostImage reference = host->render(*effect).output;
  EXPECT_TRUE(anyOpaquePixel(reference));
  EXPECT_GT(host->acquireCount(kPFIterate8Suite), 0) << "the cast goes through the host's iteration service";
  for (int threads : {2, 3, 8}) {
    host->setRenderThreads(threads);
    expectSameImage(host->render(*effect).output, reference);
  }
  host->faults().missingSuites.insert(kPFIterate8Suite);  // without the service: one thread
  expectSameImage(host->render(*effect).output, reference);
}

// Sets the GPU choice and starts the module's GPU state afresh, so that the next frame asks for it.
void restartGpu(hostsim::SimulatedHost& host, hostsim::GpuChoice choice) {
  host.setGpuChoice(choice);
  ASSERT_EQ(host.globalSetdown(), PF_Err_NONE);
  ASSERT_EQ(host.globalSetup().err, PF_Err_NONE);
}

// The application stops a render (the user interrupted) by returning an error from its iteration service:
// the render ends at once with that error, without casting the frame again on its own thread, and tells
// nothing about the frame.
TEST_F(RenderCommand, AnInterruptedIterationEndsTheRenderWithTheHostsError) {
  effect->sourceLayer = logoLayer->id;
  restartGpu(*host, hostsim::GpuChoice::Off);  // the CPU caster runs on the host's threads
  for (const PF_Err interrupt : {PF_Err_OUT_OF_MEMORY, PF_Err_INTERNAL_STRUCT_DAMAGED}) {
    SCOPED_TRACE(interrupt);
    host->faults().iterateError = interrupt;
    const int before = host->acquireCount(kPFIterate8Suite);
    const hostsim::RenderResult result = host->render(*effect);
    EXPECT_EQ(result.err, interrupt);
    EXPECT_EQ(host->acquireCount(kPFIterate8Suite), before + 1) << "nothing runs after the interrupt";
    EXPECT_EQ(result.caster, hostsim::FrameCaster::Unreported);
  }
  host->faults().iterateError = PF_Err_NONE;
  const hostsim::RenderResult result = host->render(*effect);
  EXPECT_EQ(result.err, PF_Err_NONE);
  EXPECT_TRUE(anyOpaquePixel(result.output));
}

// Every render tells our own host where its frame was cast, through version 2 of the GPU choice suite.
TEST_F(RenderCommand, TellsOurHostWhereEachFrameWasCast) {
  effect->sourceLayer = logoLayer->id;
  restartGpu(*host, hostsim::GpuChoice::Off);
  for (int frame = 0; frame < 2; ++frame) {
    const hostsim::RenderResult result = host->render(*effect);
    EXPECT_EQ(result.caster, hostsim::FrameCaster::Cpu);
    EXPECT_EQ(result.whyNotGpu, "the host allows no GPU device");
  }
  EXPECT_GT(host->acquireCount(kStratovaGpuChoiceSuite), 0);
}

// After Effects offers no GPU choice suite of ours: the module renders the same frame without it (on
// hardware devices only, of which this machine has none) and tells no one where it cast it.
TEST_F(RenderCommand, RendersWithoutOurGpuChoiceSuiteAsInTheApplication) {
  effect->sourceLayer = logoLayer->id;
  effect->setAngleDegrees(PARAM_ROTATION_Y, 30.0);
  restartGpu(*host, hostsim::GpuChoice::Off);
  const HostImage reference = host->render(*effect).output;
  host->faults().missingSuites.insert(kStratovaGpuChoiceSuite);
  restartGpu(*host, hostsim::GpuChoice::Off);  // a choice the module can no longer hear
  const int before = host->acquireCount(kStratovaGpuChoiceSuite);
  const hostsim::RenderResult result = host->render(*effect);
  EXPECT_EQ(result.err, PF_Err_NONE);
  EXPECT_EQ(result.caster, hostsim::FrameCaster::Unreported);
  EXPECT_EQ(host->acquireCount(kStratovaGpuChoiceSuite), before);
  const std::string device = hostsim::findAnyComputeDevice();
  if (device.empty() || device.find("llvmpipe") != std::string::npos)
    expectSameImage(result.output, reference);
}

// A copy of the module whose kernel does not compile casts every frame on the CPU, with the CPU's picture,
// and tells our host why, with the compiler's own log.
TEST_F(RenderCommand, AKernelThatDoesNotCompileIsToldWithTheCompilersLog) {
  if (hostsim::findAnyComputeDevice().empty()) GTEST_SKIP() << "no GPU device here";
  effect->sourceLayer = logoLayer->id;
  restartGpu(*host, hostsim::GpuChoice::Off);
  const HostImage reference = host->render(*effect).output;
  host.reset();
  host = std::make_unique<hostsim::SimulatedHost>(STRATOVA_FAILING_KERNEL_MODULE);
  comp = &host->project().addComposition("Comp", 96, 54);
  hostsim::Item& logoItem = host->project().addFootage("logo", footageOf(samples::logoWithHoles(40, 30)));
  hostsim::Item& canvasItem = host->project().addFootage("canvas", footageOf(samples::letterBlocks(96, 54)));
  hostsim::Layer& source = host->project().addFootageLayer(*comp, logoItem);
  hostsim::Layer& layer = host->project().addFootageLayer(*comp, canvasItem);
  restartGpu(*host, hostsim::GpuChoice::Any);
  hostsim::EffectInstance& failing = host->applyEffect(layer);
  failing.sourceLayer = source.id;
  for (int frame = 0; frame < 2; ++frame) {
    const hostsim::RenderResult result = host->render(failing);
    EXPECT_EQ(result.err, PF_Err_NONE);
    EXPECT_EQ(result.caster, hostsim::FrameCaster::Cpu);
    EXPECT_NE(result.whyNotGpu.find("the kernel did not compile"), std::string::npos) << result.whyNotGpu;
    EXPECT_NE(result.whyNotGpu.find("undeclaredOnPurpose"), std::string::npos) << result.whyNotGpu;
    expectSameImage(result.output, reference);
  }
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
TEST_F(RenderCommand, OutOfMemoryBecomesTheHostsError) {
  GTEST_SKIP() << "the sanitizer's allocator reports a failed allocation instead of throwing";
}
#else
// Caps the address space of this (child) process a little above what it uses now, renders, and exits with 0
// when the render answered with the host's out-of-memory error.
[[noreturn]] void renderUnderMemoryCap(hostsim::SimulatedHost& host, hostsim::EffectInstance& effect) {
  long pages = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
    std::fclose(f);
  }
  const rlim_t cap = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (100u << 20);
  const rlimit limit{cap, cap};
  setrlimit(RLIMIT_AS, &limit);
  const PF_Err err = host.render(effect).err;
  std::_Exit(err == PF_Err_OUT_OF_MEMORY ? 0 : 1);
}

// A frame too large for the capped child: the host's 64 MB image of the Source Layer fits, the module's
// bevel field of that source (a float per pixel) does not. The render answers with the host's out-of-memory
// error instead of crashing.
TEST_F(RenderCommand, OutOfMemoryBecomesTheHostsError) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  hostsim::Item& huge = host->project().addFootage("huge", hostsim::SourcePixels::transparent(4000, 4000));
  effect->sourceLayer = host->project().addFootageLayer(*comp, huge).id;
  effect->setSlider(PARAM_BEVEL_WIDTH, 10.0);
  EXPECT_EXIT(renderUnderMemoryCap(*host, *effect), ::testing::ExitedWithCode(0), "");
}
#endif

}  // namespace
}  // namespace stratova::testing
