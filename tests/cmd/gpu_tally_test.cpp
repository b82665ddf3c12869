#include "cmd/gpu_tally.h"

#include <gtest/gtest.h>

#include "imageio/tool_errors.h"

namespace stratova::cli {
namespace {

using hostsim::FrameCaster;

hostsim::RenderResult told(FrameCaster caster, const std::string& whyNotGpu = "") {
  hostsim::RenderResult result;
  result.caster = caster;
  result.whyNotGpu = whyNotGpu;
  return result;
}

// Under require, a frame cast on the CPU (or one the module said nothing about) stops the run with the
// module's reason; a frame cast on the GPU or with nothing to cast passes. Under auto and off none stops it.
TEST(GpuTally, RequireRefusesFramesTheGpuDidNotCast) {
  struct Case {
    GpuChoice choice;
    FrameCaster caster;
    const char* refusal;  // "" when the frame passes
  };
  const Case cases[] = {
      {GpuChoice::Require, FrameCaster::Gpu, ""},
      {GpuChoice::Require, FrameCaster::Nothing, ""},
      {GpuChoice::Require, FrameCaster::Cpu,
       "--gpu require: frame 7 was cast on the CPU: the kernel did not compile: line 3: syntax error"},
      {GpuChoice::Require, FrameCaster::Unreported,
       "--gpu require: the module did not tell where it cast frame 7"},
      {GpuChoice::Auto, FrameCaster::Cpu, ""},
      {GpuChoice::Auto, FrameCaster::Unreported, ""},
      {GpuChoice::Off, FrameCaster::Cpu, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refusal);
    GpuTally tally(c.choice);
    const hostsim::RenderResult result = told(c.caster, "the kernel did not compile: line 3: syntax error\n");
    if (*c.refusal == '\0') {
      EXPECT_NO_THROW(tally.count(7, result));
      continue;
    }
    try {
      tally.count(7, result);
      ADD_FAILURE() << "the frame passed";
    } catch (const RenderError& e) {
      EXPECT_EQ(std::string(e.what()).rfind(c.refusal, 0), 0u) << e.what();
    }
  }
}

// Under auto, one summary per run: the frames cast on the GPU, and the others by reason.
TEST(GpuTally, AutoSumsUpTheRun) {
  GpuTally tally(GpuChoice::Auto);
  tally.count(0, told(FrameCaster::Gpu));
  tally.count(1, told(FrameCaster::Cpu, "a frame of 9 x 9 pixels needs more thread groups"));
  tally.count(2, told(FrameCaster::Gpu));
  tally.count(3, told(FrameCaster::Cpu, "a frame of 9 x 9 pixels needs more thread groups"));
  tally.count(4, told(FrameCaster::Cpu, "the wait for the dispatch gave up\n"));
  tally.count(5, told(FrameCaster::Nothing));
  tally.count(6, told(FrameCaster::Unreported));
  EXPECT_EQ(tally.summary(),
            "GPU: 2 of 7 frames cast on the GPU; 2 on the CPU: a frame of 9 x 9 pixels needs more thread "
            "groups; 1 on the CPU: the wait for the dispatch gave up; 1 with nothing to cast; 1 not told by "
            "the module\n");

  GpuTally one(GpuChoice::Auto);
  one.count(0, told(FrameCaster::Cpu, "the host allows no GPU device"));
  EXPECT_EQ(one.summary(),
            "GPU: 0 of 1 frame cast on the GPU; 1 on the CPU: the host allows no GPU device\n");
  EXPECT_EQ(GpuTally(GpuChoice::Off).summary(), "");
  EXPECT_EQ(GpuTally(GpuChoice::Require).summary(), "");
}

}  // namespace
}  // namespace stratova::cli
