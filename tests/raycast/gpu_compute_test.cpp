// The GPU path on this machine's Vulkan driver (Mesa's lavapipe, a CPU implementation, which the tests
// allow by choosing any device): the kernel against the CPU caster, and the device's life cycle.
#include "raycast/gpu_compute.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "core/edge_distance_field.h"
#include "core/slice_generator.h"
#include "examples/sample_sources.h"
#include "pipeline/render_frame.h"
#include "raycast/cpu_caster.h"
#include "raycast/gpu_faults.h"
#include "raycast/kernel_layout.h"
#include "tests/pipeline/plain_frame_host.h"

namespace stratova {
namespace {

struct Frame {
  FloatImage source;
  EdgeDistanceField field;
  CloneInstanceList instances;
  CameraBasis camera;
  int32_t width = 0, height = 0;

  Frame(const RenderSettings& s, int32_t w, int32_t h, bool withField = true)
      : source(samples::logoWithHoles(64, 48)), camera(defaultCamera(160, 90)), width(w), height(h) {
    if (withField && bevelFieldWanted(s))
      field = buildEdgeDistanceField(source.pixels.data(), source.rowFloats, 64, 48);
    generateCloneInstances(camera.camPos, camera.vFwd, s, {100, 75, 64, 48, 160, 90}, instances);
  }
  CastInputs inputs() const {
    return castInputsFor(camera, instances, source, field.distances, width, height);
  }
  std::vector<float> cpu() const {
    std::vector<float> out(static_cast<size_t>(width) * height * 4);
    castFrameCpu(inputs(), out.data());
    return out;
  }
  // The GPU cast into a buffer prefilled with NaN, so that a pixel left unwritten shows; empty on failure.
  std::vector<float> gpu() const {
    std::vector<float> out(static_cast<size_t>(width) * height * 4, std::numeric_limits<float>::quiet_NaN());
    const std::vector<PackedInstance> packed = packInstances(instances);
    const KernelConstants head = kernelConstantsFor(camera, width, height, source.width, source.height,
                                                    static_cast<int32_t>(instances.size()));
    if (!castFrameGpu(out.data(), source.pixels.data(), width * 16, source.width * 16, &head, packed.data(),
                      field.distances.empty() ? nullptr : field.distances.data()))
      return {};
    return out;
  }
};

class Gpu : public ::testing::Test {
 protected:
  // Every test starts with a device allowed to be a CPU implementation, and ends with none left.
  void SetUp() override {
    shutdownGpu();
    ready();
  }
  void TearDown() override { shutdownGpu(); }
  static bool ready(GpuDeviceChoice choice = GpuDeviceChoice::Any) {
    std::lock_guard<std::mutex> lock(gpuCompute().mutex);
    return ensureGpuReady(choice);
  }
};

// How a GPU frame compares with the CPU's. Rounding differs between them (the kernel divides where the CPU
// multiplies by a reciprocal, and a GPU's square root and division need not be correctly rounded), which
// moves a ray by a tiny fraction of a pixel: where the picture is smooth the values then agree within a
// small tolerance, while on an edge of the picture (a slice's outline, a hole) a pixel may show the other
// side. So: every pixel off the edges agrees within the tolerance, and the pixels that do not agree are
// few.
constexpr float kFloatTolerance = 2e-3f;         // cast buffers: half an 8-bit step
constexpr float kByteTolerance = 1.5f / 255.0f;  // 8-bit pictures: one step
constexpr float kEdgeStep = 0.05f;         // a channel changing by more between neighbours makes an edge
constexpr double kMostDisagreeing = 0.05;  // share of the pixels, all on edges

// `cpu` is the CPU's frame of width x height pixels of four values, whose edges are looked for.
::testing::AssertionResult agreesWithCpu(const std::vector<float>& gpu, const std::vector<float>& cpu,
                                         int32_t width, int32_t height, float tolerance = kFloatTolerance) {
  if (gpu.size() != cpu.size()) return ::testing::AssertionFailure() << "no GPU frame";
  const auto at = [&](int32_t x, int32_t y) { return &cpu[(static_cast<size_t>(y) * width + x) * 4]; };
  size_t offEdges = 0, disagreeing = 0;
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      const size_t i = (static_cast<size_t>(y) * width + x) * 4;
      bool same = true;
      for (int c = 0; c < 4; ++c) same = same && std::fabs(gpu[i + c] - cpu[i + c]) <= tolerance;
      if (same) continue;
      ++disagreeing;
      bool edge = false;
      for (int32_t ny = std::max(y - 1, 0); ny <= std::min(y + 1, height - 1); ++ny)
        for (int32_t nx = std::max(x - 1, 0); nx <= std::min(x + 1, width - 1); ++nx)
          for (int c = 0; c < 4; ++c) edge = edge || std::fabs(at(nx, ny)[c] - at(x, y)[c]) > kEdgeStep;
      offEdges += !edge;
    }
  const double pixels = static_cast<double>(width) * height;
  if (offEdges == 0 && static_cast<double>(disagreeing) <= kMostDisagreeing * pixels)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << offEdges << " pixels off the edges and " << disagreeing << " of "
                                       << pixels << " in all differ beyond " << tolerance;
}

// The same on 8-bit pictures (A, R, G, B bytes): within one step.
::testing::AssertionResult agreesWithCpu(const std::vector<unsigned char>& gpu,
                                         const std::vector<unsigned char>& cpu, int32_t width,
                                         int32_t height) {
  const auto toFloats = [](const std::vector<unsigned char>& bytes) {
    std::vector<float> floats(bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i) floats[i] = static_cast<float>(bytes[i]) / 255.0f;
    return floats;
  };
  return agreesWithCpu(toFloats(gpu), toFloats(cpu), width, height, kByteTolerance);
}

TEST(KernelLayout, ConstantBlockAndInstanceRecords) {
  EXPECT_EQ(offsetof(KernelConstants, numInstances), 16u);
  EXPECT_EQ(offsetof(KernelConstants, reserved0), 24u);
  EXPECT_EQ(offsetof(KernelConstants, vFwdX), 48u);
  EXPECT_EQ(offsetof(KernelConstants, vRightX), 64u);
  EXPECT_EQ(offsetof(KernelConstants, vUpZ), 88u);
  EXPECT_EQ(offsetof(KernelConstants, aspect), 100u);
  EXPECT_EQ(offsetof(KernelConstants, dofQuality), 104u);
  EXPECT_EQ(offsetof(KernelConstants, distRowFloats), 120u);

  CameraBasis camera = defaultCamera(1920, 1080);
  const KernelConstants cb = kernelConstantsFor(camera, 640, 1, 300, 200, 64);
  EXPECT_EQ(cb.tanHFov, 0.57735026f);
  EXPECT_EQ(cb.aspect, 640.0f) << "an output one pixel high divides by 1";
  EXPECT_EQ(cb.dofQuality, 16);
  EXPECT_EQ(cb.composite, 0);
  EXPECT_EQ(cb.camPosZ, camera.camPos.z);
  EXPECT_EQ(kernelConstantsFor(camera, 5, 0, 1, 1, 1).aspect, 5.0f);

  CloneInstance c;
  float value = 1.0f;
  for (float* f :
       {&c.center.x, &c.center.y, &c.center.z, &c.halfU.x, &c.halfU.y, &c.halfU.z, &c.halfV.x, &c.halfV.y,
        &c.halfV.z, &c.depth, &c.alpha, &c.brightness, &c.uv_u0, &c.uv_v0, &c.uv_u1, &c.uv_v1, &c.insetPx})
    *f = value++;
  const PackedInstance p = packInstances({c})[0];
  const float expected[20] = {1, 2, 3, 11, 4, 5, 6, 10, 7, 8, 9, 16, 13, 12, 14, 15, 17, 0, 0, 0};
  EXPECT_EQ(std::memcmp(&p, expected, sizeof expected), 0);
}

TEST_F(Gpu, AgreesWithTheCpuCasterAtFullOpacity) {
  if (!ready()) GTEST_SKIP() << "no Vulkan device here";
  RenderSettings turned;
  turned.rotationY = 35.0f;
  turned.bevelWidth = 0.1f;
  turned.depth = 60.0f;
  for (const RenderSettings& s : {RenderSettings{}, turned}) {
    const Frame frame(s, 37, 23);  // not a multiple of 8 either way
    const std::vector<float> gpu = frame.gpu();
    ASSERT_FALSE(gpu.empty());
    for (float v : gpu) ASSERT_FALSE(std::isnan(v)) << "every pixel inside the output is written";
    EXPECT_TRUE(agreesWithCpu(gpu, frame.cpu(), frame.width, frame.height));
  }
}

TEST_F(Gpu, AgreesWithTheCpuCasterWhenTranslucent) {
  if (!ready()) GTEST_SKIP() << "no Vulkan device here";
  RenderSettings s;
  s.opacity = 0.6f;
  s.rotationY = 50.0f;
  s.depth = 40.0f;
  const Frame frame(s, 45, 26);
  const std::vector<float> cpu = frame.cpu();
  double alpha = 0;
  for (size_t i = 0; i < cpu.size(); i += 4) alpha += cpu[i];
  ASSERT_GT(alpha, 50.0) << "the frame shows the stack";
  EXPECT_TRUE(agreesWithCpu(frame.gpu(), cpu, frame.width, frame.height));
}

TEST_F(Gpu, DocumentedDifferences) {
  if (!ready()) GTEST_SKIP() << "no Vulkan device here";
  RenderSettings s;
  s.opacity = 0.9995f;  // opaque mode, but the kernel scales the winning sample by it
  Frame frame(s, 40, 24);
  std::vector<float> cpu = frame.cpu();
  for (float& v : cpu) v *= 0.9995f;
  EXPECT_TRUE(agreesWithCpu(frame.gpu(), cpu, frame.width, frame.height));

  // Insets without a field: the CPU caster skips the test, the kernel reads the placeholder 0 and hits
  // nothing.
  s = RenderSettings{};
  s.bevelWidth = 0.2f;
  s.bevelDepth = 500.0f;  // deeper than the stack: every slice is inset
  const Frame inset(s, 40, 24, false);
  const std::vector<float> gpu = inset.gpu();
  double cpuAlpha = 0, gpuAlpha = 0;
  const std::vector<float> cpuInset = inset.cpu();
  for (size_t i = 0; i < gpu.size(); i += 4) cpuAlpha += cpuInset[i], gpuAlpha += gpu[i];
  EXPECT_GT(cpuAlpha, 10.0);
  EXPECT_EQ(gpuAlpha, 0.0) << "the inset slices vanish on the GPU";
}

TEST_F(Gpu, FieldsTheKernelIgnoresChangeNoPixel) {
  RenderSettings s;
  s.bevelWidth = 0.1f;
  const Frame frame(s, 24, 16);
  std::vector<PackedInstance> packed = packInstances(frame.instances);
  KernelConstants head =
      kernelConstantsFor(frame.camera, 24, 16, 64, 48, static_cast<int32_t>(packed.size()));
  auto cast = [&] {
    std::vector<float> out(24 * 16 * 4);
    return castFrameGpu(out.data(), frame.source.pixels.data(), 24 * 16, 64 * 16, &head, packed.data(),
                        frame.field.distances.data())
               ? out
               : std::vector<float>{};
  };
  const std::vector<float> reference = cast();
  if (reference.empty()) GTEST_SKIP() << "no Vulkan device here";
  for (PackedInstance& p : packed) {
    p.u_depth[3] = -123.0f;
    p.pad2_[1] = 5.0f, p.pad2_[2] = -7.0f, p.pad2_[3] = 1e9f;
  }
  head.dofQuality = 3;
  head.reserved0 = 99;
  EXPECT_EQ(cast(), reference);
}

TEST_F(Gpu, DeviceIsMadeOnceAndAFailureIsRemembered) {
  shutdownGpu();
  const Frame frame(RenderSettings{}, 16, 9);
  const int before = gpuCompute().initAttempts;
  EXPECT_TRUE(frame.gpu().empty()) << "a cast never makes the device itself";
  if (!ready()) GTEST_SKIP() << "no Vulkan device here";
  ASSERT_FALSE(frame.gpu().empty());
  ready();
  frame.gpu();
  EXPECT_EQ(gpuCompute().initAttempts, before + 1) << "the kernel is compiled by the first frame only";

  shutdownGpu();
  EXPECT_FALSE(gpuCompute().initAttempted);
  EXPECT_FALSE(ready(GpuDeviceChoice::None));
  EXPECT_FALSE(ready(GpuDeviceChoice::Any)) << "unavailable until global setdown";
  EXPECT_TRUE(frame.gpu().empty());
  shutdownGpu();
  EXPECT_TRUE(ready()) << "after setdown the next frame tries again";
}

TEST_F(Gpu, SetdownBeforeAnyFrameAndRefusedDispatches) {
  shutdownGpu();
  shutdownGpu();
  EXPECT_FALSE(gpuCompute().initAttempted);
  EXPECT_FALSE(gpuCompute().initSucceeded);
  std::vector<float> out(16, 7.0f);
  const float pixels[4] = {1, 1, 1, 1};
  KernelConstants head = kernelConstantsFor(defaultCamera(4, 1), 4, 1, 1, 1, 0);
  const PackedInstance packed{};
  EXPECT_FALSE(castFrameGpu(out.data(), pixels, 64, 16, &head, &packed, nullptr)) << "no instances";
  EXPECT_FALSE(castFrameGpu(nullptr, pixels, 64, 16, &head, &packed, nullptr));
  for (float v : out) EXPECT_EQ(v, 7.0f) << "the cast buffer is untouched";
}

// The frame asks its host which devices it may use when no device has been looked for yet, and only then.
TEST_F(Gpu, TheHostsChoiceIsAskedByTheFirstFrame) {
  std::vector<unsigned char> source(8 * 8 * 4, 255), output(16 * 16 * 4);
  FrameInputs frame;
  frame.input.view = {8, 8, 32, source.data()};
  frame.output = {16, 16, 64, output.data()};
  shutdownGpu();
  PlainHost off;
  off.choice = GpuDeviceChoice::None;
  renderFrame(frame, off);
  renderFrame(frame, off);
  EXPECT_EQ(off.choiceAsked, 1);
  EXPECT_TRUE(gpuCompute().initAttempted);
  EXPECT_FALSE(gpuCompute().initSucceeded) << "no device when the host allows none";
  EXPECT_EQ(gpuCompute().objects, nullptr);
  EXPECT_EQ(off.reports, 2) << "every frame tells where it was cast";
  EXPECT_EQ(off.caster, FrameCaster::Cpu);
  EXPECT_EQ(off.whyNotGpu, "the host allows no GPU device");
}

// A frame without a source to sample is cast nowhere, and says so.
TEST_F(Gpu, AFrameWithNothingToCastSaysSo) {
  std::vector<unsigned char> output(16 * 16 * 4, 1);
  FrameInputs frame;
  frame.output = {16, 16, 64, output.data()};
  PlainHost host;
  EXPECT_EQ(renderFrame(frame, host), 0);
  EXPECT_EQ(host.reports, 1);
  EXPECT_EQ(host.caster, FrameCaster::Nothing);
  EXPECT_EQ(host.whyNotGpu, "");
  EXPECT_EQ(output, std::vector<unsigned char>(16 * 16 * 4, 0)) << "a transparent frame";
}

// An 8-bit frame of the logo through the pipeline, on a host that allows `choice`; `told` (when given) gets
// that host, with what the frame told it.
std::vector<unsigned char> renderLogo(int32_t w, int32_t h, GpuDeviceChoice choice,
                                      PlainHost* told = nullptr) {
  const FloatImage logo = samples::logoWithHoles(64, 64);
  std::vector<unsigned char> source(64 * 64 * 4);
  for (size_t i = 0; i < source.size(); ++i)
    source[i] = static_cast<unsigned char>(logo.pixels[i] * 255.0f + 0.5f);
  std::vector<unsigned char> output(static_cast<size_t>(w) * h * 4, 1);
  FrameInputs frame;
  frame.settings.rotationY = 30.0f;
  frame.input.view = {64, 64, 256, source.data()};
  frame.output = {w, h, w * 4, output.data()};
  PlainHost host;
  host.choice = choice;
  renderFrame(frame, host);
  if (told != nullptr) *told = host;
  return output;
}

// A frame whose cast buffer is larger than lavapipe can bind (143 MB of floats, beyond its 128 MB storage
// buffers): there the dispatch fails and the frame is cast on the CPU; a device that binds it casts it.
// Either way the picture is the CPU's, within the agreement of GPU and CPU.
TEST_F(Gpu, LargeFrameGivesTheCpusPicture) {
  if (!ready()) GTEST_SKIP() << "no Vulkan device here";
  const int32_t w = 3200, h = 2800;
  const std::vector<unsigned char> withGpu = renderLogo(w, h, GpuDeviceChoice::Any);
  EXPECT_TRUE(gpuCompute().initSucceeded) << "the device stays ready after a failed dispatch";
  shutdownGpu();
  EXPECT_TRUE(agreesWithCpu(withGpu, renderLogo(w, h, GpuDeviceChoice::None), w, h));
}

// Forces GPU failures for the life of the object (under the GpuCompute mutex, which guards them).
class ForcedFaults {
 public:
  explicit ForcedFaults(const GpuFaults& faults) { set(faults); }
  ~ForcedFaults() { set(GpuFaults{}); }
  ForcedFaults(const ForcedFaults&) = delete;
  ForcedFaults& operator=(const ForcedFaults&) = delete;

 private:
  static void set(const GpuFaults& faults) {
    std::lock_guard<std::mutex> lock(gpuCompute().mutex);
    gpuFaults() = faults;
  }
};

// A dispatch that fails after its commands were submitted (the fence wait gives up while the GPU may still
// run them), and one that needs more thread groups than the device takes: the cast buffer is untouched,
// the frame is cast on the CPU with the CPU's picture exactly, and the device stays ready for the next.
TEST_F(Gpu, FailedDispatchesFallBackToTheCpu) {
  if (!ready()) GTEST_SKIP() << "no Vulkan device here";
  RenderSettings turned;
  turned.rotationY = 35.0f;
  turned.sliceCount = 100.0f;
  const Frame frame(turned, 160, 90);
  const std::vector<unsigned char> cpuPicture = renderLogo(200, 120, GpuDeviceChoice::None);
  GpuFaults fenceWaitFails, tooManyGroups;
  fenceWaitFails.fenceWaitFails = true;
  tooManyGroups.mostGroupsPerAxis = 2;  // the frames need more than 2 groups of 8 pixels either way
  for (const GpuFaults& faults : {fenceWaitFails, tooManyGroups}) {
    SCOPED_TRACE(faults.fenceWaitFails ? "fence wait fails" : "too many groups");
    const std::string reason = faults.fenceWaitFails
                                   ? "gave up"
                                   : "a frame of 200 x 120 pixels needs more thread groups of 8 x 8 than the "
                                     "device's 2 along an axis";
    {
      const ForcedFaults forced(faults);
      PlainHost told;
      EXPECT_EQ(renderLogo(200, 120, GpuDeviceChoice::Any, &told), cpuPicture);
      EXPECT_EQ(told.caster, FrameCaster::Cpu);
      EXPECT_NE(told.whyNotGpu.find(reason), std::string::npos) << told.whyNotGpu;
      for (int repeat = 0; repeat < 2; ++repeat) EXPECT_TRUE(frame.gpu().empty()) << "the cast fails";
      std::vector<float> out(24 * 24 * 4, 7.0f);
      const std::vector<PackedInstance> packed = packInstances(frame.instances);
      const KernelConstants head = kernelConstantsFor(
          frame.camera, 24, 24, frame.source.width, frame.source.height, static_cast<int32_t>(packed.size()));
      EXPECT_FALSE(castFrameGpu(out.data(), frame.source.pixels.data(), 24 * 16, frame.source.width * 16,
                                &head, packed.data(), nullptr));
      EXPECT_EQ(out, std::vector<float>(24 * 24 * 4, 7.0f)) << "the cast buffer is untouched";
      EXPECT_TRUE(gpuCompute().initSucceeded);
    }
    EXPECT_TRUE(agreesWithCpu(frame.gpu(), frame.cpu(), frame.width, frame.height)) << "the next frame casts";
    PlainHost told;
    renderLogo(200, 120, GpuDeviceChoice::Any, &told);
    EXPECT_EQ(told.caster, FrameCaster::Gpu);
    EXPECT_EQ(told.whyNotGpu, "");
  }
}

// A 200 x 120 frame of the logo cast under `faults`, which must give the CPU's picture (`cpuPicture`) from
// the CPU: what the frame told its host.
PlainHost castOnTheCpuUnder(const GpuFaults& faults, const std::vector<unsigned char>& cpuPicture) {
  const ForcedFaults forced(faults);
  PlainHost told;
  EXPECT_EQ(renderLogo(200, 120, GpuDeviceChoice::Any, &told), cpuPicture);
  EXPECT_EQ(told.caster, FrameCaster::Cpu);
  return told;
}

// A device lost during a dispatch is found by that frame, which is cast on the CPU and says so with the
// interface's code; the device is let go at once, so a frame that was already waiting for it is refused
// without a device being made; the next frame's readiness check makes the device again.
TEST_F(Gpu, ALostDeviceIsFoundOnceAndMadeAgainByTheNextFrame) {
  if (!ready()) GTEST_SKIP() << "no Vulkan device here";
  const std::vector<unsigned char> cpuPicture = renderLogo(200, 120, GpuDeviceChoice::None);
  ASSERT_TRUE(ready());
  const int attempts = gpuCompute().initAttempts;
  GpuFaults lost;
  lost.deviceLost = true;
  const PlainHost told = castOnTheCpuUnder(lost, cpuPicture);
  EXPECT_NE(told.whyNotGpu.find("was lost"), std::string::npos) << told.whyNotGpu;
  EXPECT_NE(told.whyNotGpu.find("(VkResult -4)"), std::string::npos) << told.whyNotGpu;
  EXPECT_FALSE(gpuCompute().initAttempted) << "the next readiness check makes a device";
  EXPECT_EQ(gpuCompute().objects, nullptr) << "the lost device is let go at once";

  const Frame waiting(RenderSettings{}, 40, 24);
  std::vector<float> out(40 * 24 * 4, 7.0f);
  const std::vector<PackedInstance> packed = packInstances(waiting.instances);
  const KernelConstants head = kernelConstantsFor(waiting.camera, 40, 24, waiting.source.width,
                                                  waiting.source.height, static_cast<int32_t>(packed.size()));
  std::string whyNot;
  EXPECT_FALSE(castFrameGpu(out.data(), waiting.source.pixels.data(), 40 * 16, waiting.source.width * 16,
                            &head, packed.data(), nullptr, &whyNot));
  EXPECT_NE(whyNot.find("was lost"), std::string::npos) << whyNot;
  EXPECT_EQ(out, std::vector<float>(40 * 24 * 4, 7.0f)) << "the cast buffer is untouched";
  EXPECT_EQ(gpuCompute().initAttempts, attempts) << "no device is made outside a readiness check";

  PlainHost next;
  renderLogo(200, 120, GpuDeviceChoice::Any, &next);
  EXPECT_EQ(next.caster, FrameCaster::Gpu) << next.whyNotGpu;
  EXPECT_EQ(gpuCompute().initAttempts, attempts + 1) << "made again once, by the next frame";
}

// When the memory for a GPU frame cannot be had, the frame is cast on the CPU with the CPU's picture and
// says why, the GPU mutex is free again and the device stays ready for the next frame.
TEST_F(Gpu, AFailedAllocationFallsBackToTheCpu) {
  if (!ready()) GTEST_SKIP() << "no Vulkan device here";
  const std::vector<unsigned char> cpuPicture = renderLogo(200, 120, GpuDeviceChoice::None);
  ASSERT_TRUE(ready());
  GpuFaults noMemory;
  noMemory.uploadAllocationFails = true;
  EXPECT_EQ(castOnTheCpuUnder(noMemory, cpuPicture).whyNotGpu,
            "there was not enough memory for the GPU's frame");
  EXPECT_TRUE(gpuCompute().initSucceeded);
  PlainHost told;
  renderLogo(200, 120, GpuDeviceChoice::Any, &told);
  EXPECT_EQ(told.caster, FrameCaster::Gpu) << told.whyNotGpu;
}

// A kernel the compiler rejects leaves no device ready; every frame is cast on the CPU with the CPU's
// picture and tells its host why, with the compiler's own log, and the kernel is not compiled again.
TEST_F(Gpu, AKernelThatDoesNotCompileIsToldWithTheCompilersLog) {
  if (!ready()) GTEST_SKIP() << "no Vulkan device here";
  shutdownGpu();
  const std::vector<unsigned char> cpuPicture = renderLogo(96, 64, GpuDeviceChoice::None);
  GpuFaults broken;
  broken.kernelFailsToCompile = true;
  const ForcedFaults forced(broken);
  shutdownGpu();
  const int attempts = gpuCompute().initAttempts;
  for (int frame = 0; frame < 2; ++frame) {
    PlainHost told;
    EXPECT_EQ(renderLogo(96, 64, GpuDeviceChoice::Any, &told), cpuPicture);
    EXPECT_EQ(told.caster, FrameCaster::Cpu);
    EXPECT_EQ(told.whyNotGpu.rfind("the kernel did not compile (glslang): ", 0), 0u) << told.whyNotGpu;
    EXPECT_NE(told.whyNotGpu.find("undeclaredOnPurpose"), std::string::npos) << told.whyNotGpu;
  }
  EXPECT_FALSE(gpuCompute().initSucceeded);
  EXPECT_EQ(gpuCompute().initAttempts, attempts + 1);
}

}  // namespace
}  // namespace stratova
