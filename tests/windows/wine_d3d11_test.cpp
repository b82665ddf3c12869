// The Direct3D 11 road of the Windows build, run for real: stratova.exe and Stratova.aex under Wine with a
// virtual display, the kernel compiled by the module's own D3DCompile call with a compiler that accepts it
// (Wine 10's, from the next Debian release's packages, fetched by scripts/fetch-test-tools.sh) and
// dispatched by three Direct3D 11 runtimes: Wine's wined3d over OpenGL (Mesa's llvmpipe) and over Vulkan
// (lavapipe), and DXVK over lavapipe. Every frame of the reference scene, at 8, 16 and 32 bits, is
// compared with the CPU caster's; a call trace shows what each frame makes, releases and leaves bound.
// Without the fetched tools or a display the tests say so and are skipped.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "cmd/stratova_app.h"
#include "imageio/image_files.h"
#include "tests/windows/wine_runs.h"

namespace stratova::cli {
namespace {

namespace fs = std::filesystem;

const std::string kTool = std::string(STRATOVA_WINDOWS_BIN) + "/stratova.exe";
const std::string kScene = std::string(STRATOVA_REFERENCE_SCENE);
const char* const kDepths[] = {"8", "16", "32"};
// The source of each frame of the reference scene: the example images, each on a transparent canvas of the
// largest one's size, as a numbered source's frames must all be of one size.
const char* const kSourceOfFrame[] = {"logo",    "logo",    "logo",      "logo",      "letters",
                                      "letters", "letters", "soft_disc", "soft_disc", "soft_disc"};

std::string frameFile(std::string pattern, int frame) {
  const size_t at = pattern.find("####");
  char digits[16];
  std::snprintf(digits, sizeof digits, "%04d", frame);
  return pattern.replace(at, 4, digits);
}

// Writes the reference scene's numbered source into `dir`; its pattern.
std::string writeReferenceSource(const fs::path& dir) {
  std::map<std::string, FileImage> examples;
  int width = 0, height = 0;
  for (const char* name : kSourceOfFrame) {
    FileImage& image = examples[name];
    if (image.width == 0) image = readImageFile(std::string(STRATOVA_EXAMPLES) + "/" + name + ".png");
    width = std::max(width, image.width);
    height = std::max(height, image.height);
  }
  const std::string pattern = (dir / "source-####.png").string();
  for (int frame = 0; frame < static_cast<int>(std::size(kSourceOfFrame)); ++frame) {
    const FileImage& example = examples[kSourceOfFrame[frame]];
    FileImage canvas{width, height, std::vector<float>(static_cast<size_t>(width) * height * 4, 0.0f)};
    const int x0 = (width - example.width) / 2, y0 = (height - example.height) / 2;
    for (int y = 0; y < example.height; ++y)
      std::copy_n(&example.rgba[static_cast<size_t>(y) * example.width * 4], example.width * 4,
                  &canvas.rgba[(static_cast<size_t>(y + y0) * width + x0) * 4]);
    writeImageFile(frameFile(pattern, frame), rowsOf(canvas), 8);
  }
  return pattern;
}

// A Direct3D 11 runtime under Wine: the DLL overrides and environment that choose it. The fetched compiler
// (d3dcompiler_47.dll with the compiler library it loads, vkd3dsh.dll) is native in every one.
struct Runtime {
  const char* name;
  WineRun how;
};

const std::vector<Runtime>& runtimes() {
  static const std::vector<Runtime> all = {
      {"wined3d-opengl",
       {"run", "-all", "d3dcompiler_47,vkd3dsh=n;d3d11,dxgi=b", {"WINE_D3D_CONFIG=renderer=gl"}}},
      {"wined3d-vulkan",
       {"run", "-all", "d3dcompiler_47,vkd3dsh=n;d3d11,dxgi=b", {"WINE_D3D_CONFIG=renderer=vulkan"}}},
      {"dxvk", {"run", "-all", "d3dcompiler_47,vkd3dsh=n;d3d11,dxgi=n", {"DXVK_LOG_LEVEL=none"}}},
  };
  return all;
}

// The prefix, its display and the fetched DLLs, made once for all tests; `skipped` says why they cannot
// run here.
class Direct3D11Prefix : public ::testing::Environment {
 public:
  void SetUp() override {
    const char* tools = std::getenv("STRATOVA_TEST_TOOLS");
    if (tools == nullptr || !fs::exists(fs::path(tools) / "complete")) {
      skipped = "the Direct3D 11 test tools are not in " +
                std::string(tools ? tools : "STRATOVA_TEST_TOOLS") +
                " (scripts/fetch-test-tools.sh fetches them)";
      return;
    }
    const std::string log = (fs::current_path() / "wine-d3d11-setup.txt").string();
    const int started =
        std::system(("'" + std::string(STRATOVA_WINE_SH) + "' display-start > '" + log + "' 2>&1").c_str());
    std::string display = fileText(log);
    display.erase(display.find_last_not_of(" \n") + 1);
    if (started != 0 || display.empty() || display[0] != ':') {
      skipped = "no virtual X display could be had: " + display;
      return;
    }
    displayStarted = true;
    setenv("DISPLAY", display.c_str(), 1);
    if (std::system(("'" + std::string(STRATOVA_WINE_SH) + "' start > '" + log + "' 2>&1").c_str()) != 0) {
      failed = "the Wine prefix could not be made: " + fileText(log);
      return;
    }
    const fs::path system32 = fs::path(std::getenv("STRATOVA_WINE_PREFIX")) / "drive_c/windows/system32";
    for (const char* dll : {"d3dcompiler_47.dll", "vkd3dsh.dll", "dxvk/d3d11.dll", "dxvk/dxgi.dll"})
      fs::copy_file(fs::path(tools) / dll, system32 / fs::path(dll).filename(),
                    fs::copy_options::overwrite_existing);
    std::cout << "Direct3D 11 under Wine on display " << display << ", with "
              << fileText(std::string(tools) + "/versions.txt");
  }
  void TearDown() override {
    if (!displayStarted) return;
    std::system(("'" + std::string(STRATOVA_WINE_SH) + "' stop").c_str());
    std::system(("'" + std::string(STRATOVA_WINE_SH) + "' display-stop").c_str());
  }

  static inline std::string skipped;  // why the tests cannot run here
  static inline std::string failed;   // what went wrong making the prefix
  bool displayStarted = false;
};

class Direct3D11 : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Direct3D11Prefix::skipped.empty()) GTEST_SKIP() << Direct3D11Prefix::skipped;
    ASSERT_EQ(Direct3D11Prefix::failed, "");
    dir = fs::current_path() /
          ("wine-d3d11-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::create_directories(dir);
  }
  // The CPU caster's frames of the reference scene at a depth, rendered by the Linux build (whose CPU frames
  // are the Windows build's, bit for bit): "####" in the returned pattern stands for the frame.
  std::string cpuFrames(const std::string& source, const std::string& bits) {
    const std::string pattern = (dir / ("cpu-" + bits + "-####.png")).string();
    std::ostringstream out, err;
    EXPECT_EQ(runStratova({"render", source, "--scene", kScene, "-o", pattern, "--bpc", bits, "--gpu", "off",
                           "--quiet"},
                          out, err),
              0)
        << err.str();
    return pattern;
  }
  fs::path dir;
};

// How a Direct3D 11 frame compares with the CPU caster's, as docs/gpu.md states: every channel
// within one 8-bit step (8-bit files) or 10/65535 (16-bit files), except threshold pixels, where rounding
// moved a sample across one of the caster's thresholds (the half-opaque hit test, two slices at the same
// depth, the 0.999 stop of a translucent stack) and the pixel shows the other side. Those are counted, and
// may be at most 1 % of a frame.
constexpr double kMostThresholdPixels = 0.01;

struct Agreement {
  int pixels = 0;
  int thresholdPixels = 0;
  float worstWithin = 0;  // the largest difference among the pixels within the tolerance
};

Agreement compare(const FileImage& gpu, const FileImage& cpu, float tolerance) {
  Agreement a;
  a.pixels = cpu.width * cpu.height;
  for (size_t p = 0; p < cpu.rgba.size(); p += 4) {
    float worst = 0;
    for (int c = 0; c < 4; ++c) worst = std::max(worst, std::fabs(gpu.rgba[p + c] - cpu.rgba[p + c]));
    if (worst > tolerance)
      ++a.thresholdPixels;
    else
      a.worstWithin = std::max(a.worstWithin, worst);
  }
  return a;
}

// Every reference frame at every depth, on every runtime, cast by Direct3D 11 under --gpu require (which
// fails when a frame leaves the GPU), agrees with the CPU caster's.
TEST_F(Direct3D11, CastsTheReferenceSceneAsTheCpuCasterDoes) {
  const std::string source = writeReferenceSource(dir);
  for (const char* bits : kDepths) {
    const std::string cpu = cpuFrames(source, bits);
    const float tolerance = std::string(bits) == "8" ? 1.0f / 255 + 1e-6f : 10.0f / 65535 + 1e-7f;
    for (const Runtime& runtime : runtimes()) {
      SCOPED_TRACE(std::string(bits) + " bits on " + runtime.name);
      const std::string pattern = (dir / (std::string(runtime.name) + "-" + bits + "-####.png")).string();
      const std::string log = (dir / "stderr.txt").string();
      ASSERT_EQ(runUnderWine(kTool,
                             {"render", source, "--scene", kScene, "-o", pattern, "--bpc", bits, "--gpu",
                              "require", "--quiet"},
                             log, runtime.how),
                0)
          << fileText(log);
      for (int frame = 0; frame < static_cast<int>(std::size(kSourceOfFrame)); ++frame) {
        const FileImage gpuFrame = readImageFile(frameFile(pattern, frame));
        const FileImage cpuFrame = readImageFile(frameFile(cpu, frame));
        ASSERT_EQ(gpuFrame.width, cpuFrame.width);
        ASSERT_EQ(gpuFrame.height, cpuFrame.height);
        const Agreement a = compare(gpuFrame, cpuFrame, tolerance);
        std::cout << runtime.name << " frame " << frame << " at " << bits << " bits: " << a.thresholdPixels
                  << " threshold pixels of " << a.pixels << ", the others within " << a.worstWithin * 65535
                  << "/65535\n";
        EXPECT_LE(a.thresholdPixels, kMostThresholdPixels * a.pixels) << "frame " << frame;
      }
    }
  }
}

// One line of Wine's trace: "0110:trace:d3d11:d3d11_device_CreateBuffer iface ...".
struct TraceLine {
  std::string channel;   // "d3d11", "d3d" (wined3d) or "d3dcompiler"
  std::string function;  // the traced function
  std::string text;      // what follows it
};

std::vector<TraceLine> traceLines(const std::string& trace) {
  static const std::regex line(R"(^[0-9a-f]+:trace:([a-z0-9_]+):([A-Za-z0-9_]+) (.*)$)");
  std::vector<TraceLine> lines;
  std::istringstream in(trace);
  std::string text;
  std::smatch m;
  while (std::getline(in, text))
    if (std::regex_match(text, m, line)) lines.push_back({m[1], m[2], m[3]});
  return lines;
}

// Under Wine's Direct3D 11 and wined3d traces, a run of three frames (the bevelled letters, with their
// field): the kernel is compiled once; each frame
// dispatches once, releases every buffer and view it made, and unbinds the shader, views and constants, so
// that wined3d's count of references on each of its objects falls to 0 within the frame (an object still
// bound to the context keeps one).
TEST_F(Direct3D11, EachFrameReleasesWhatItMadeAndLeavesNothingBound) {
  const std::string log = (dir / "trace.txt").string();
  WineRun traced = runtimes()[1].how;  // wined3d-vulkan: wined3d's own trace shows its references
  traced.winedebug = "+d3d11,+d3d,+d3dcompiler";
  ASSERT_EQ(runUnderWine(kTool,
                         {"render", writeReferenceSource(dir), "--scene", kScene, "--frames", "4-6", "-o",
                          (dir / "f-####.png").string(), "--gpu", "require", "--quiet", "--jobs", "1"},
                         log, traced),
            0)
      << fileText(log).substr(0, 4000);
  const std::vector<TraceLine> lines = traceLines(fileText(log));

  int compiles = 0, shaders = 0;
  for (const TraceLine& l : lines) {
    compiles += l.function == "D3DCompile2";
    shaders += l.function == "d3d11_device_CreateComputeShader";
  }
  EXPECT_EQ(compiles, 1) << "the kernel is compiled once per process";
  EXPECT_EQ(shaders, 1);

  // Frames, each from the first buffer it makes after the previous frame's dispatch.
  std::vector<std::vector<TraceLine>> frames;
  bool dispatched = true;
  for (const TraceLine& l : lines) {
    if (l.function == "d3d11_device_CreateBuffer" && dispatched) {
      frames.emplace_back();
      dispatched = false;
    }
    if (!frames.empty()) frames.back().push_back(l);
    dispatched = dispatched || l.function == "d3d11_device_context_Dispatch";
  }
  ASSERT_EQ(frames.size(), 3u) << "one dispatch per frame";

  static const std::regex made(
      R"(Created (buffer|shader resource view|unordered access view) ([0-9A-F]+)\.)");
  static const std::regex released(R"(^([0-9A-F]+) decreasing refcount to 0\.)");
  static const std::regex counted(R"(^([0-9A-F]+) (increasing|decreasing) refcount to ([0-9]+)\.)");
  static const std::regex wined3dObject(
      R"(wined3d_(buffer|shader_resource_view|unordered_access_view)_(incref|decref))");
  for (size_t f = 0; f < frames.size(); ++f) {
    SCOPED_TRACE("frame " + std::to_string(f));
    std::set<std::string> made3d11, released3d11;
    std::map<std::string, int> references;  // wined3d's objects of the frame: their last count
    bool shaderUnbound = false, afterDispatch = false;
    int dispatches = 0;
    std::smatch m;
    for (const TraceLine& l : frames[f]) {
      if (l.channel == "d3d11" && std::regex_search(l.text, m, made)) made3d11.insert(m[2]);
      if (l.channel == "d3d11" && l.function.ends_with("_Release") && std::regex_search(l.text, m, released))
        released3d11.insert(m[1]);
      if (l.channel == "d3d" && std::regex_search(l.function, wined3dObject) &&
          std::regex_search(l.text, m, counted))
        references[m[1]] = std::stoi(m[3]);
      if (l.channel == "d3d" && l.function.starts_with("adapter_") && std::regex_search(l.text, m, made))
        references.emplace(m[2], 1);
      dispatches += l.function == "d3d11_device_context_Dispatch";
      afterDispatch = afterDispatch || l.function == "d3d11_device_context_Dispatch";
      if (afterDispatch && l.function == "d3d11_device_context_CSSetShader" &&
          l.text.find("shader 0000000000000000") != std::string::npos)
        shaderUnbound = true;
    }
    EXPECT_EQ(dispatches, 1);
    EXPECT_EQ(made3d11.size(), 10u) << "four buffers with their views, the constants and the staging buffer";
    // (The last frame also sees what global setdown releases: the kernel, the context and the device.)
    for (const std::string& object : made3d11)
      EXPECT_TRUE(released3d11.contains(object)) << object << " made by the frame is not released by it";
    EXPECT_TRUE(shaderUnbound) << "the kernel is unbound after the dispatch";
    ASSERT_FALSE(references.empty());
    for (const auto& [object, count] : references)
      EXPECT_EQ(count, 0) << "wined3d object " << object << " is still referenced (bound) after the frame";
  }
}

}  // namespace
}  // namespace stratova::cli

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new stratova::cli::Direct3D11Prefix);
  return RUN_ALL_TESTS();
}
