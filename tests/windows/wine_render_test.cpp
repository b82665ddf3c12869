// The Windows build under Wine: stratova.exe with Stratova.aex renders the example scenes, and the pictures
// equal the Linux build's within one 8-bit step; under a virtual display, a shader compiler that refuses the
// kernel (Wine 8's own) is reported with its words and the frame cast on the CPU.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>

#include "cmd/stratova_app.h"
#include "imageio/image_files.h"
#include "tests/windows/wine_runs.h"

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

// Runs stratova.exe (the build's, or `program`) under Wine (`mode` run or xvfb) with the arguments; its exit
// code. Its standard error goes to stderrFile, its standard output next to it (".stdout" added). `overrides`
// are Wine's DLL overrides for this run ("d3d11=" disables d3d11.dll).
int runWindows(const std::string& mode, const std::vector<std::string>& args, const std::string& stderrFile,
               const std::string& winedebug = "-all", const std::string& overrides = "",
               const std::string& program = std::string(STRATOVA_WINDOWS_BIN) + "/stratova.exe") {
  return runUnderWine(program, args, stderrFile, {mode, winedebug, overrides, {}});
}

class WindowsBuild : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::current_path() /
          ("wine-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::create_directories(dir);
  }
  std::string linuxRender(const Look& look, const std::string& bits = "8") {
    const std::string out = (dir / (std::string(look.name) + "-linux-" + bits + ".png")).string();
    std::vector<std::string> args = {"render", look.args[0], "-o", out, "--gpu", "off", "--bpc", bits};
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

// This build has no OpenEXR library: it refuses to write .exr before rendering and to read an OpenEXR
// file (half or float, as the Linux build writes them) as the source or as the layer under the effect,
// saying so.
TEST_F(WindowsBuild, RefusesOpenExrClearly) {
  const std::string log = (dir / "stderr.txt").string();
  const std::string exr = (dir / "frame.exr").string();
  EXPECT_EQ(runWindows("run", {"render", looks()[0].args[0], "-o", exr}, log), 2);
  EXPECT_NE(fileText(log).find("frame.exr: this build cannot write OpenEXR"), std::string::npos)
      << fileText(log);
  EXPECT_FALSE(fs::exists(exr));

  const std::string half = (dir / "half.exr").string(), full = (dir / "float.exr").string();
  for (const auto& [file, bpc] : {std::pair{half, "8"}, std::pair{full, "32"}}) {
    std::ostringstream o, e;
    ASSERT_EQ(runStratova(
                  {"render", looks()[0].args[0], "-o", file, "--comp", "64x36", "--gpu", "off", "--bpc", bpc},
                  o, e),
              0)
        << e.str();
  }
  const std::string png = (dir / "from-exr.png").string();
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"render", half, "-o", png}, "half.exr"},
      {{"render", full, "-o", png, "--bpc", "32"}, "float.exr"},
      {{"render", looks()[0].args[0], "--input", full, "-o", png, "--bpc", "32"}, "float.exr"},
  };
  for (const auto& [args, file] : cases) {
    EXPECT_EQ(runWindows("run", args, log), 2) << file;
    EXPECT_NE(fileText(log).find(file + ": this Windows build cannot read OpenEXR"), std::string::npos)
        << fileText(log);
    EXPECT_FALSE(fs::exists(png));
  }
}

// A PNG chunk: length, type, data and the CRC-32 of type and data.
void appendChunk(std::string& png, const std::string& type, const std::string& data) {
  const uint32_t length = static_cast<uint32_t>(data.size());
  for (int shift = 24; shift >= 0; shift -= 8) png.push_back(static_cast<char>(length >> shift));
  const std::string body = type + data;
  uint32_t crc = 0xffffffffu;
  for (const char c : body) {
    crc ^= static_cast<unsigned char>(c);
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
  }
  crc ^= 0xffffffffu;
  png += body;
  for (int shift = 24; shift >= 0; shift -= 8) png.push_back(static_cast<char>(crc >> shift));
}

// PNGs are refused before they are decoded when the file cannot hold what its header claims, or when the
// render's images would exceed the memory limit, as in the Linux build.
TEST_F(WindowsBuild, RefusesPngClaimsBeforeDecoding) {
  std::string claim = "\x89PNG\r\n\x1a\n";
  appendChunk(claim, "IHDR", std::string("\0\0\x75\x30\0\0\x75\x30\x08\x06\0\0\0", 13));  // 30000 x 30000
  appendChunk(claim, "IDAT", std::string(64, '\0'));
  appendChunk(claim, "IEND", "");
  const std::string huge = (dir / "巨大.png").string();
  std::ofstream(huge, std::ios::binary) << claim;

  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const std::string out = (dir / "out.png").string();
  const Case cases[] = {
      {{"render", huge, "-o", out},
       "巨大.png: truncated or corrupt PNG (its header claims 30000 x 30000 pixels"},
      {{"render", looks()[0].args[0], "-o", out, "--max-image-memory", "1"},
       "more than the memory limit of 1 MiB (--max-memory MIB raises it)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const std::string log = (dir / "stderr.txt").string();
    EXPECT_EQ(runWindows("run", c.args, log), 2);
    EXPECT_NE(fileText(log).find(c.message), std::string::npos) << fileText(log);
    EXPECT_FALSE(fs::exists(out));
  }
}

// The help offers what this build can do: PNG, and no OpenEXR.
TEST_F(WindowsBuild, HelpTellsWhatThisBuildReadsAndWrites) {
  const std::string log = (dir / "stderr.txt").string();
  ASSERT_EQ(runWindows("run", {"render", "--help"}, log), 0) << fileText(log);
  std::string help = fileText(log + ".stdout");
  std::erase(help, '\r');  // Windows text mode ends lines with CR LF
  EXPECT_NE(help.find("image for the \"Source Layer\" (PNG)"), std::string::npos) << help;
  EXPECT_NE(help.find("the image or video to write (.png; .mp4 or .mov for a video)"), std::string::npos)
      << help;
  EXPECT_NE(help.find("neither\nreads nor writes .exr"), std::string::npos) << help;
  EXPECT_EQ(help.find("OpenEXR)"), std::string::npos) << help;
}

// Under Xvfb Wine makes a Direct3D 11 device, and Wine 8's own shader compiler refuses the kernel: the
// compiler's words go to the debugger output, the GPU is remembered as unavailable, the frame is cast on the
// CPU, and --gpu auto says why, with the compiler's words; --gpu require then fails with that reason and
// writes nothing. Without d3d11.dll and D3DCompiler_47.dll the module still loads (it does not import them)
// and casts on the CPU; with --gpu off it never looks for a device. The picture is the same in every case.
// (With a compiler that accepts the kernel the frames are cast by Direct3D 11: wine_d3d11_test.cpp.)
struct GpuSituation {
  const char* name;
  const char* gpu;
  const char* overrides;
  bool kernelCompiled;  // whether Wine's shader compiler is asked for the kernel (and refuses it)
};

TEST_F(WindowsBuild, ARefusedCompileFallsBackWithTheCompilersWords) {
  const GpuSituation situations[] = {
      {"refused-compile", "auto", "d3dcompiler_47=b", true},
      {"refused-compile-require", "require", "d3dcompiler_47=b", true},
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
    const std::string said = fileText(log + ".stdout");
    if (require) {
      // Without d3d11.dll no device can be had, and the refusal names the interface it needs. With it, the
      // device is made but the kernel does not compile: the frame left the GPU, and the refusal carries the
      // compiler's own text.
      EXPECT_EQ(status, 1);
      if (situation.kernelCompiled) {
        EXPECT_NE(debug.find("--gpu require: frame 0 was cast on the CPU: the kernel did not compile with "
                             "D3DCompile (HRESULT 0x"),
                  std::string::npos)
            << debug;
        EXPECT_NE(debug.find("): StratovaKernel"), std::string::npos)
            << "the compiler's text follows: " << debug;
      } else {
        EXPECT_NE(debug.find("no Direct3D 11 device"), std::string::npos) << debug;
      }
      EXPECT_FALSE(fs::exists(windows));
      continue;
    }
    ASSERT_EQ(status, 0) << debug;
    EXPECT_EQ(debug.find("OutputDebugStringA \"StratovaKernel") != std::string::npos,
              situation.kernelCompiled)
        << debug;
    if (std::string(situation.gpu) == "auto") {
      EXPECT_NE(
          said.find(situation.kernelCompiled
                        ? "GPU: 0 of 1 frame cast on the GPU; 1 on the CPU: the kernel did not compile"
                        : "GPU: 0 of 1 frame cast on the GPU; 1 on the CPU: d3d11.dll could not be loaded"),
          std::string::npos)
          << said;
    }
    if (first.empty()) {
      expectWithinOneStep(windows, linuxRender(look));
      first = windows;
    } else {
      EXPECT_EQ(readImageFile(windows).rgba, readImageFile(first).rgba);
    }
  }
}

// Paths with non-ASCII and non-Latin names everywhere: the tool and its module in such a folder, the source
// and the output too. 8-bit and 16-bit PNG (and --bpc 32, written as 16) equal the Linux build's pictures.
TEST_F(WindowsBuild, RendersFromAndToUnicodePathsAtEveryDepth) {
  const fs::path tool = dir / "工具 データ ü";
  const fs::path out = dir / "出力 ø";
  fs::create_directories(tool);
  fs::create_directories(out);
  for (const char* file : {"stratova.exe", "Stratova.aex"})
    fs::copy_file(fs::path(STRATOVA_WINDOWS_BIN) / file, tool / file, fs::copy_options::overwrite_existing);
  const Look& look = looks()[1];
  const fs::path source = dir / "图 ñ.png";
  fs::copy_file(look.args[0], source, fs::copy_options::overwrite_existing);

  for (const std::string bits : {"8", "16", "32"}) {
    SCOPED_TRACE(bits);
    const std::string windows = (out / ("画像 " + bits + ".png")).string();
    std::vector<std::string> args = {"render", source.string(), "-o", windows, "--bpc", bits};
    args.insert(args.end(), look.args.begin() + 1, look.args.end());
    const std::string log = (dir / "stderr.txt").string();
    ASSERT_EQ(runWindows("run", args, log, "-all", "", (tool / "stratova.exe").string()), 0) << fileText(log);
    const FileImage picture = readImageFile(windows), expected = readImageFile(linuxRender(look, bits));
    EXPECT_EQ(picture.width, expected.width);
    EXPECT_EQ(picture.rgba, expected.rgba);
  }
}

// What cannot be done is refused with exit code 2 and a message naming the path as given, and nothing is
// left behind: no output, no temporary file. A missing folder is no such case: it is made.
TEST_F(WindowsBuild, RefusesUnicodePathsItCannotUseAndLeavesNothingBehind) {
  const fs::path out = dir / "出力 ø";
  fs::create_directories(out / "既存.png");  // a folder where the picture would go
  const std::string source = looks()[0].args[0];
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"render", (dir / "不在 ж.png").string(), "-o", (out / "x.png").string()}, "不在 ж.png: cannot open"},
      {{"render", source, "-o", (out / "既存.png").string(), "--comp", "64x36"}, "既存.png: cannot write"},
      {{"render", source, "-o", (out / "画像.exr").string(), "--comp", "64x36"},
       "画像.exr: this build cannot write OpenEXR"},
      {{"render", source, "-o", (out / "画像.tif").string(), "--comp", "64x36"},
       "画像.tif: unsupported output extension"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const std::string log = (dir / "stderr.txt").string();
    EXPECT_EQ(runWindows("run", c.args, log), 2);
    const std::string message = fileText(log);
    EXPECT_NE(message.find(c.message), std::string::npos) << message;
    std::vector<std::string> left;
    for (const fs::directory_entry& e : fs::directory_iterator(out))
      left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"既存.png"});
    EXPECT_TRUE(fs::is_empty(out / "既存.png"));
  }
  // A folder that does not exist yet is made, under its Unicode name.
  const std::string log = (dir / "stderr.txt").string();
  EXPECT_EQ(
      runWindows("run",
                 {"render", source, "-o", (dir / "无 folder" / "画像.png").string(), "--comp", "64x36"}, log),
      0)
      << fileText(log);
  EXPECT_TRUE(fs::exists(dir / "无 folder" / "画像.png"));
}

// Without --threads the render starts one thread per CPU in the process's affinity mask, as on Linux: a
// process bound to one CPU (taskset, which Wine passes on) renders with one thread.
TEST_F(WindowsBuild, RenderThreadsFollowTheProcessAffinity) {
  const std::string err = (dir / "taskset.err").string();
  std::ostringstream command;
  command << "taskset -c 0 '" << STRATOVA_WINE_SH << "' run '" << STRATOVA_WINDOWS_BIN
          << "/stratova.exe' render '" << STRATOVA_EXAMPLES << "/logo.png' --comp 64x36 --frames 0-1 -o '"
          << (dir / "f_#.png").string() << "' --gpu off > /dev/null 2> '" << err << "'";
  ASSERT_EQ(std::system(command.str().c_str()), 0) << fileText(err);
  EXPECT_NE(fileText(err).find("rendered with 1 render thread\r\n"), std::string::npos) << fileText(err);
}

}  // namespace
}  // namespace stratova::cli
