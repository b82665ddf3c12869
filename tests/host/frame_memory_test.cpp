// The module keeps nothing of a frame once the frame is rendered: after many frames of several sizes and
// depths, the process holds the memory it held before them, within a small tolerance: the heap's blocks in
// use and the blocks the allocator mapped on their own (a buffer beyond its mapping threshold).
#include <gtest/gtest.h>
#include <malloc.h>

#include "hostsim/gpu_choice.h"
#include "tests/hostsim/host_fixture.h"

namespace stratova::testing {
namespace {

using hostsim::BitDepth;

class FrameMemory : public HostTest {
 protected:
  // The bytes the allocator has handed out and not had back: those of the heap's blocks in use (uordblks)
  // and those of the blocks it mapped on their own (hblkhd), which large buffers get. Renders run on one
  // thread, the calling one, so every frame buffer comes from the main arena, the one mallinfo2 describes
  // (mapped blocks are counted for every thread).
  static size_t heapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
  }

  void SetUp() override {
    HostTest::SetUp();
    host->setRenderThreads(1);
    host->setGpuChoice(hostsim::GpuChoice::Off);
    hostsim::Composition& big = host->project().addComposition("Big", 640, 360);
    hostsim::Item& footage =
        host->project().addFootage("big logo", footageOf(samples::logoWithHoles(400, 300)));
    ASSERT_EQ(host->globalSetup().err, PF_Err_NONE);
    effect = &host->applyEffect(host->project().addFootageLayer(big, footage));
    effect->setAngleDegrees(PARAM_ROTATION_Y, 30.0);
    effect->setSlider(PARAM_BEVEL_WIDTH, 10.0);
  }

  // A frame at each depth and downsample factor; every one must be cast on the CPU.
  void renderBatch(std::initializer_list<int32_t> downsamples) {
    for (BitDepth depth : {BitDepth::Eight, BitDepth::Sixteen, BitDepth::Float}) {
      host->project().depth = depth;
      for (int32_t downsample : downsamples) {
        hostsim::RenderRequest request;
        request.downsample = downsample;
        const hostsim::RenderResult result = host->render(*effect, request);
        ASSERT_EQ(result.err, PF_Err_NONE);
        ASSERT_EQ(result.caster, hostsim::FrameCaster::Cpu);
        // The host's own record of suite use grows with every render; it is not the module's.
        host->clearSuiteLog();
      }
    }
  }

  hostsim::EffectInstance* effect = nullptr;
};

TEST_F(FrameMemory, NoFrameMemoryOutlivesItsFrame) {
  // Small frames first, at every depth: whatever the module and the host set up once is set up.
  renderBatch({16, 16});
  const size_t before = heapInUse();
  for (int round = 0; round < 3; ++round) renderBatch({1, 2, 3, 1});
  const size_t after = heapInUse();
  // The largest frame's cast alone takes 640 x 360 x 16 bytes (3.7 MB) and its float source 1.9 MB.
  EXPECT_LE(after, before + 64 * 1024) << "bytes in use before " << before << ", after " << after;
}

}  // namespace
}  // namespace stratova::testing
