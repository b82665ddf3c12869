// The Windows build under Wine: stratova.exe with Stratova.aex renders the example scenes, and the pictures
// equal the Linux build's within one 8-bit step; under a virtual display Direct3D 11 exists but Wine's
// shader compiler refuses the kernel, which the module reports and survives on the CPU.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "cli/image_files.h"
#include "cli/stratova_app.h"

namespace stratova::cli {
namespace {

namespace fs = std::filesystem;

struct Look {
  const char* name;
  std::vector<std::string> args;
};

const std::vector<Look>& looks() {
  static const std::vector<Look> all = {
      {"logo-default", {std::string(STRATOVA_EXAMPLES) + "/logo.png", "--comp", "480x270"}},
      {"letters-turned",
       {std::string(STRATOVA_EXAMPLES) + "/letters.png", "--comp", "480x270", "--set", "Rotation Y=35",
        "--set", "Rotation X=-20", "--set", "Tilt Amount=20", "--set", "Depth=150"}},
      {"logo-bevel-camera",
       {std::string(STRATOVA_EXAMPLES) + "/logo.png", "--comp", "480x270", "--set", "Bevel Width=6", "--set",
        "Bevel Depth=40", "--set", "Bevel Bottom=on", "--camera-position", "700,60,-500", "--camera-target",
        "240,135,30"}},
      {"disc-translucent",
       {std::string(STRATOVA_EXAMPLES) + "/soft_disc.png", "--comp", "480x270", "--set", "Opacity=60",
        "--set", "Rotation Y=50", "--set", "Depth=100"}},
  };
  return all;
}

// Runs stratova.exe under Wine (`mode` run or xvfb) with the arguments; its exit code. `overrides` are
// Wine's DLL overrides for this run ("d3d11=" disables d3d11.dll).
int runWindows(const std::string& mode, const std::vector<std::string>& args, const std::string& stderrFile,
               const std::string& winedebug = "-all", const std::string& overrides = "") {
  std::ostringstream command;
  command << "WINEDEBUG=" << winedebug << " STRATOVA_WINE_OVERRIDES='" << overrides << "' '"
          << STRATOVA_WINE_SH << "' " << mode << " '" << STRATOVA_WINDOWS_BIN << "/stratova.exe'";
  for (const std::string& a : args) command << " '" << a << "'";
  command << " > /dev/null 2> '" << stderrFile << "'";
  const int status = std::system(command.str().c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string fileText(const std::string& path) {
  std::stringstream text;
  text << std::ifstream(path).rdbuf();
  return text.str();
}

class WindowsBuild : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::current_path() /
          ("wine-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::create_directories(dir);
  }
  std::string linuxRender(const Look& look) {
    const std::string out = (dir / (std::string(look.name) + "-linux.png")).string();
    std::vector<std::string> args = {"render", look.args[0], "-o", out, "--gpu", "off"};
    args.insert(args.end(), look.args.begin() + 1, look.args.end());
    std::ostringstream o, e;
    EXPECT_EQ(runStratova(args, o, e), 0) << e.str();
    return out;
  }
  fs::path dir;
};

void expectWithinOneStep(const std::string& a, const std::string& b) {
  const FileImage x = readImageFile(a), y = readImageFile(b);
  ASSERT_EQ(x.width, y.width);
  ASSERT_EQ(x.height, y.height);
  float worst = 0;
  for (size_t i = 0; i < x.rgba.size(); ++i) worst = std::max(worst, std::fabs(x.rgba[i] - y.rgba[i]));
  EXPECT_LE(worst, 1.0f / 255 + 1e-6f) << a << " and " << b;
}

TEST_F(WindowsBuild, RendersTheExamplesAsLinuxDoes) {
  for (const Look& look : looks()) {
    SCOPED_TRACE(look.name);
    const std::string windows = (dir / (std::string(look.name) + "-windows.png")).string();
    std::vector<std::string> args = {"render", look.args[0], "-o", windows};
    args.insert(args.end(), look.args.begin() + 1, look.args.end());
    const std::string log = (dir / "stderr.txt").string();
    ASSERT_EQ(runWindows("run", args, log), 0) << std::ifstream(log).rdbuf();
    expectWithinOneStep(windows, linuxRender(look));
  }
}

TEST_F(WindowsBuild, RefusesWhatItCannotWrite) {
  const std::string log = (dir / "stderr.txt").string();
  const std::string exr = (dir / "frame.exr").string();
  EXPECT_EQ(runWindows("run", {"render", looks()[0].args[0], "-o", exr}, log), 2);
  std::stringstream message;
  message << std::ifstream(log).rdbuf();
  EXPECT_NE(message.str().find("OpenEXR"), std::string::npos) << message.str();
  EXPECT_FALSE(fs::exists(exr));
}

// Under Xvfb, Wine creates a Direct3D 11 device but cannot compile compute shaders: the compiler's text goes
// to the debugger output, the GPU is remembered as unavailable, and the frame is cast on the CPU. Without
// d3d11.dll and D3DCompiler_47.dll the module still loads (it does not import them) and casts on the CPU;
// with --gpu off it never looks for a device. The picture is the same in every case.
struct GpuSituation {
  const char* name;
  const char* gpu;
  const char* overrides;
  bool kernelCompiled;  // whether Wine's shader compiler is asked for the kernel (and refuses it)
};

TEST_F(WindowsBuild, EveryGpuSituationGivesTheCpuPicture) {
  const GpuSituation situations[] = {
      {"direct3d", "auto", "", true},
      {"libraries-missing", "auto", "d3d11=;d3dcompiler_47=", false},
      {"libraries-missing-any-device", "require", "d3d11=;d3dcompiler_47=", false},
      {"gpu-off", "off", "", false},
  };
  const Look& look = looks()[1];
  std::string first;
  for (const GpuSituation& situation : situations) {
    SCOPED_TRACE(situation.name);
    const std::string windows = (dir / (std::string(situation.name) + ".png")).string();
    std::vector<std::string> args = {"render", look.args[0], "-o", windows, "--gpu", situation.gpu};
    args.insert(args.end(), look.args.begin() + 1, look.args.end());
    const std::string log = (dir / (std::string(situation.name) + "-debug.txt")).string();
    const bool require = std::string(situation.gpu) == "require";
    const int status = runWindows("xvfb", args, log, "+debugstr", situation.overrides);
    const std::string debug = fileText(log);
    if (require) {
      // Without d3d11.dll no device can be had, and the refusal names the interface it needs.
      EXPECT_EQ(status, 1);
      EXPECT_NE(debug.find("no Direct3D 11 device"), std::string::npos) << debug;
      EXPECT_FALSE(fs::exists(windows));
      continue;
    }
    ASSERT_EQ(status, 0) << debug;
    EXPECT_EQ(debug.find("OutputDebugStringA \"StratovaKernel") != std::string::npos,
              situation.kernelCompiled)
        << debug;
    if (first.empty()) {
      expectWithinOneStep(windows, linuxRender(look));
      first = windows;
    } else {
      EXPECT_EQ(readImageFile(windows).rgba, readImageFile(first).rgba);
    }
  }
}

}  // namespace
}  // namespace stratova::cli
