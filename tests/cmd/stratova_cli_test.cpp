/*
 * Drives the stratova command in-process through runStratova, handing it argument lists and
 * catching its standard output and error in string streams, then checks exit codes, messages and
 * the images it writes. Each test gets a fresh folder, holding a 48 x 40 logo PNG written by
 * SetUp, and TearDown removes it. Several tests reach the same picture by a second route and
 * compare: the simulated host applying the effect directly, other bit depths and formats, a
 * downsampled render, or the CPU caster against the GPU. Others hold the command's text to the
 * control guides and to the designer guide's table.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "cmd/render_command.h"
#include "cmd/stratova_app.h"
#include "examples/sample_sources.h"
#include "host/param_index.h"
#include "hostsim/gpu_choice.h"
#include "hostsim/host.h"
#include "imageio/file_pixels.h"
#include "imageio/image_files.h"
#include "imageio/tool_errors.h"
#include "scene/control_guide.h"
#include "tests/imageio/straight_files.h"
#include "tests/imageio/test_folder.h"

namespace stratova::cli {
namespace {

namespace fs = std::filesystem;

class StratovaCli : public ::testing::Test {
 protected:
  // The logo is written at 8 bits per channel, so each test has a real image file to pass as
  // SOURCE.
  void SetUp() override {
    dir = testFolder("stratova-cli-");
    fs::create_directories(dir);
    logo = path("logo.png");
    writeImageFile(logo, straightOf(samples::logoWithHoles(48, 40)), 8);
  }
  // Removes the folder and everything the test wrote into it, including images a failed assertion
  // left behind.
  void TearDown() override { fs::remove_all(dir); }

  std::string path(const std::string& name) const { return (dir / name).string(); }

  // Both streams are emptied first, so each check sees only this call's output; the result is
  // runStratova's exit code.
  int run(std::vector<std::string> args) {
    out.str("");
    err.str("");
    return runStratova(args, out, err);
  }

  fs::path dir;
  std::string logo;
  std::ostringstream out, err;
};

TEST_F(StratovaCli, BadUsageAndInputGiveOneLineErrorsAndNoOutput) {
  const std::string png = path("out.png");
  // A readable file that is not an image, for the case that expects its name in the refusal.
  std::ofstream(path("notes.txt")) << "not an image";
  {
    // A PNG cut short in its pixel data.
    std::ifstream in(logo, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Half the bytes of a valid PNG, so the header reads but the pixel data ends early.
    std::ofstream(path("cut.png"), std::ios::binary) << bytes.substr(0, bytes.size() / 2);
  }
  // One pixel wider than the 30000 the matching case expects to see named in the refusal.
  FileImage wide;
  wide.width = 30001;
  wide.height = 1;
  wide.rgba.assign(30001 * 4, 1.0f);
  writeImageFile(path("wide.png"), wide, 8);

  struct Case {
    std::vector<std::string> args;
    int code;
    std::string mentions;
  };
  // Every case expects exit code 2 and a fragment of the error message; they share one output
  // path.
  const std::vector<Case> cases = {
      {{"render", logo, "-o", png, "--set", "Wobble=3"}, 2, "Wobble"},
      {{"render", logo, "-o", png, "--set", "Depth=9000"}, 2, "Depth takes 0 to 5000"},
      {{"render", logo, "-o", png, "--set", "Depth=deep"}, 2, "Depth"},
      {{"render", logo, "-o", png, "--set", "Depth=nan"}, 2, "Depth"},
      {{"render", logo, "-o", png, "--set", "Rotation Y=inf"}, 2, "Rotation Y"},
      {{"render", logo, "-o", png, "--set", "Flip Extrude=maybe"}, 2, "Flip Extrude"},
      {{"render", logo, "-o", png, "--set", "Slice Mode=3"}, 2, "Keep Count (vary density)"},
      {{"render", logo, "-o", png, "--set", "Control Null=1"}, 2, "Control Null"},
      {{"render", logo, "-o", png, "--set", "Depth"}, 2, "Name=value"},
      {{"render", logo, "-o", png, "--set", "=5"}, 2, "names no control"},
      {{"render", logo, "-o", png, "--set", "Depth=0x10"}, 2, "'0x10' is not a decimal number"},
      {{"render", logo, "-o", png, "--set", "Depth= 5"}, 2, "' 5' is not a decimal number"},
      {{"render", logo, "-o", png, "--set", "Depth=+5"}, 2, "not a decimal number"},
      {{"render", logo, "-o", png, "--set", "Depth=1e309"},
       2,
       "1e309 is out of range; Depth takes 0 to 5000"},
      {{"render", logo, "-o", png, "--set", "Rotation Y=-1e309"}, 2, "-1e309 is out of range"},
      {{"render", logo, "-o", png, "--camera-target", "1,0x2,3"},
       2,
       "--camera-target: '0x2' is not a decimal"},
      {{"render", logo, "-o", png, "--camera-position", "1,2,1e400"}, 2, "1e400 is out of range"},
      {{"render", logo, "-o", png, "--comp", "0x100"}, 2, "--comp"},
      {{"render", logo, "-o", png, "--comp", "wide"}, 2, "--comp"},
      {{"render", logo, "-o", png, "--bpc", "12"}, 2, "--bpc"},
      {{"render", logo, "-o", png, "--pixel-aspect", "0/1"}, 2, "--pixel-aspect"},
      {{"render", logo, "-o", png, "--camera-position", "1,2"}, 2, "--camera-position"},
      {{"render", logo, "-o", png, "--camera-target", "1,nan,2"}, 2, "--camera-target"},
      {{"render", logo, "-o", png, "--camera-zoom", "-5"}, 2, "--camera-zoom"},
      {{"render", logo, "-o", png, "--downsample", "0"}, 2, "--downsample"},
      {{"render", logo, "-o", path("out.jpg")}, 2, "out.jpg"},
      {{"render", path("missing.png"), "-o", png}, 2, "missing.png"},
      {{"render", path("notes.txt"), "-o", png}, 2, "notes.txt"},
      {{"render", path("cut.png"), "-o", png}, 2, "cut.png"},
      {{"render", dir.string(), "-o", png}, 2, "folder"},
      {{"render", path("wide.png"), "-o", png}, 2, "30000"},
      {{"render", logo, "-o", png, "--input", path("missing.png")}, 2, "missing.png"},
      {{"render", logo}, 2, "--output"},
      {{"frobnicate"}, 2, "subcommand"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    // The output path is shared, so a case that wrongly wrote it would also make each later case's
    // no-output check fail.
    EXPECT_EQ(run(c.args), c.code);
    const std::string message = err.str();
    EXPECT_NE(message.find(c.mentions), std::string::npos) << message;
    // Exactly one newline: the error is a single line, not a usage dump or a stack of messages.
    EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << "one line: " << message;
    EXPECT_FALSE(fs::exists(png)) << "no output file after a failure";
  }
  // Runs after all cases, so a failed write anywhere in the list must not leave a file whose name
  // contains ".tmp".
  for (const auto& entry : fs::directory_iterator(dir))
    EXPECT_EQ(entry.path().string().find(".tmp"), std::string::npos) << "no temporary file left behind";
}

TEST_F(StratovaCli, HelpAndControls) {
  EXPECT_EQ(run({"--help"}), 0);
  EXPECT_NE(out.str().find("render"), std::string::npos);
  EXPECT_EQ(run({"render", "--help"}), 0);
  EXPECT_NE(out.str().find("stratova render logo.png -o out.png"), std::string::npos);
  EXPECT_NE(out.str().find("--camera-matrix"), std::string::npos);
  EXPECT_EQ(run({"controls"}), 0);
  const std::string list = out.str();
  // Matches column spacing and the indented description line exactly, so a change of layout in the
  // listing fails here.
  EXPECT_NE(list.find("Bevel Depth             20          0 to 2000               pixels along the stack\n"
                      "    How far behind the face the bevel reaches"),
            std::string::npos)
      << list;
  // Every control the module declares is listed with its guide, in declaration order.
  size_t at = 0;
  // Each search starts past the previous name, so names must appear in controlGuides() order; with
  // a name found at 100 of length 11, the next search starts at 111. The first 40 characters of
  // the description (the whole of a shorter one) must follow the name.
  for (const ControlGuide& guide : controlGuides()) {
    const size_t found = list.find(std::string(guide.name), at);
    ASSERT_NE(found, std::string::npos) << guide.name << " missing or out of order in\n" << list;
    at = found + guide.name.size();
    EXPECT_NE(list.find(std::string(guide.what.substr(0, 40)), at), std::string::npos) << guide.name;
  }
}

// The designer's guide's table of controls says what the tools say.
TEST_F(StratovaCli, DesignerGuideDescribesEveryControlAsTheToolsDo) {
  // The guide's path comes from the build as STRATOVA_DESIGNER_GUIDE; an empty read stops the test
  // before the loop, which would otherwise report every row.
  std::ifstream file(STRATOVA_DESIGNER_GUIDE);
  const std::string readme((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(readme.empty());
  for (const ControlGuide& g : controlGuides()) {
    // Entries whose unit is "group" have no row in the table.
    if (g.unit == "group") continue;
    // The whole row must match, pipes and single spaces included, so the guide and the tool cannot
    // drift apart in any one column.
    const std::string row = "| " + std::string(g.name) + " | " + std::string(g.unit) + " | " +
                            std::string(g.typical) + " | " + std::string(g.what) + " |";
    EXPECT_NE(readme.find(row), std::string::npos) << "docs/designer-guide.md lacks the row\n" << row;
  }
}

// --set takes one value: a word after it is the next argument (here SOURCE), not another setting.
TEST_F(StratovaCli, SetTakesOneValue) {
  // Here --set comes before SOURCE; identical pixels to the run with --set last show the logo was
  // taken as the source in both.
  ASSERT_EQ(run({"render", "--set", "Depth=10", logo, "-o", path("after.png"), "--comp", "64x36"}), 0)
      << err.str();
  ASSERT_EQ(run({"render", logo, "-o", path("before.png"), "--comp", "64x36", "--set", "Depth=10"}), 0);
  EXPECT_EQ(readImageFile(path("after.png")).rgba, readImageFile(path("before.png")).rgba);
}

// Switches take the same words on the command line as in scene files.
TEST_F(StratovaCli, SwitchesTakeOnOffTrueFalse) {
  // No SOURCE is given, so each of the six words is checked on a render without one.
  for (const char* word : {"on", "off", "true", "false", "1", "0"})
    EXPECT_EQ(run({"render", "-o", path(std::string("switch_") + word + ".png"), "--comp", "16x16", "--set",
                   std::string("Bevel Bottom=") + word}),
              0)
        << word << ": " << err.str();
  // Any other word is a usage error, and the message lists the accepted words.
  EXPECT_EQ(run({"render", "-o", path("switch.png"), "--set", "Bevel Bottom=yes"}), 2);
  EXPECT_NE(err.str().find("'yes' is not on or off (on, off, true, false, 1 or 0)"), std::string::npos)
      << err.str();
  EXPECT_EQ(run({"render", "-o", path("button.png"), "--set", "Control Null=1"}), 2);
  EXPECT_NE(err.str().find("Control Null is a button; the tools cannot press it"), std::string::npos)
      << err.str();
}

// The command's picture is the module's own render of the same scene on the simulated host.
TEST_F(StratovaCli, StillEqualsTheModulesRender) {
  const std::string png = path("still.png");
  // Premultiplied output lets the file's values be compared directly with the host's raw output;
  // Slice Mode is given by its name here.
  ASSERT_EQ(run({"render", logo, "-o", png, "--comp", "160x90", "--alpha", "premultiplied", "--set",
                 "Rotation Y=35", "--set", "Depth=30", "--set", "Slice Mode=Keep Count (vary density)",
                 "--set", "Slice Count=12"}),
            0)
      << err.str();
  EXPECT_NE(out.str().find("still.png"), std::string::npos);
  const FileImage written = readImageFile(png);
  ASSERT_EQ(written.width, 160);
  ASSERT_EQ(written.height, 90);

  // The same scene built by hand: a 160 x 90 composition, the logo as a footage layer that the
  // effect takes as its source layer, and a transparent canvas layer that carries the effect.
  hostsim::SimulatedHost host;
  hostsim::Composition& comp = host.project().addComposition("Comp", 160, 90);
  hostsim::Item& item = host.project().addFootage("logo", sourcePixelsOf(readImageFile(logo), true));
  hostsim::Layer& source = host.project().addFootageLayer(comp, item);
  hostsim::Item& canvas = host.project().addFootage("canvas", hostsim::SourcePixels::transparent(160, 90));
  hostsim::Layer& layer = host.project().addFootageLayer(comp, canvas);
  // Global setup comes before the effect is applied to the canvas layer.
  host.globalSetup();
  hostsim::EffectInstance& effect = host.applyEffect(layer);
  effect.sourceLayer = source.id;
  effect.setAngleDegrees(PARAM_ROTATION_Y, 35);
  effect.setSlider(PARAM_DEPTH, 30);
  // The integer 2 stands for the mode the command was given by name, so the equal pictures also
  // show the name was mapped to 2.
  effect.setInteger(PARAM_SLICE_MODE, 2);
  effect.setSlider(PARAM_SLICE_COUNT, 12);
  const hostsim::HostImage expected = host.render(effect).output;
  bool anyOpaque = false;
  for (int y = 0; y < 90; ++y)
    for (int x = 0; x < 160; ++x) {
      // The file's pixels are row-major with four floats each: pixel (3, 2) starts at (2 * 160 +
      // 3) * 4 = 1292.
      const float* file = &written.rgba[(static_cast<size_t>(y) * 160 + x) * 4];
      for (int c = 0; c < 4; ++c)
        ASSERT_EQ(std::lround(file[c] * 255.0), expected.rawChannel(x, y, c == 3 ? 0 : c + 1))
            << x << "," << y;
      anyOpaque = anyOpaque || file[3] > 0.5f;
    }
  // Guards against both renders being empty, which would make the pixel comparison pass trivially.
  EXPECT_TRUE(anyOpaque);
}

TEST_F(StratovaCli, EveryDepthAndFormat) {
  // Three depths in two formats give six files, each of which must keep the 64 x 36 comp size.
  for (const char* bpc : {"8", "16", "32"}) {
    for (const char* ext : {".png", ".exr"}) {
      const std::string file = path(std::string("frame") + bpc + ext);
      ASSERT_EQ(
          run({"render", logo, "-o", file, "--comp", "64x36", "--bpc", bpc, "--alpha", "premultiplied"}), 0)
          << err.str();
      const FileImage image = readImageFile(file);
      EXPECT_EQ(image.width, 64);
      EXPECT_EQ(image.height, 36);
    }
  }
  // The depths agree to within an 8-bit step.
  const FileImage eight = readImageFile(path("frame8.png"));
  const FileImage sixteen = readImageFile(path("frame16.png"));
  const FileImage full = readImageFile(path("frame32.exr"));
  // 8-bit PNG against 16-bit PNG, and 16-bit PNG against 32-bit EXR, each within 1/255.
  for (size_t i = 0; i < eight.rgba.size(); ++i) {
    EXPECT_NEAR(eight.rgba[i], sixteen.rgba[i], 1.0 / 255) << i;
    EXPECT_NEAR(sixteen.rgba[i], full.rgba[i], 1.0 / 255) << i;
  }
}

TEST_F(StratovaCli, DownsampleRendersAtAFractionOfTheSize) {
  ASSERT_EQ(run({"render", logo, "-o", path("half.png"), "--comp", "64x36", "--downsample", "2"}), 0)
      << err.str();
  const FileImage half = readImageFile(path("half.png"));
  // --downsample 2 halves each side: 64 x 36 becomes 32 x 18.
  EXPECT_EQ(half.width, 32);
  EXPECT_EQ(half.height, 18);
  ASSERT_EQ(run({"render", logo, "-o", path("full.png"), "--comp", "64x36"}), 0) << err.str();
  // The same picture with fewer pixels: the card covers the same share of the frame.
  const FileImage full = readImageFile(path("full.png"));
  double halfAlpha = 0, fullAlpha = 0;
  for (size_t i = 3; i < half.rgba.size(); i += 4) halfAlpha += half.rgba[i];
  for (size_t i = 3; i < full.rgba.size(); i += 4) fullAlpha += full.rgba[i];
  // The half-size frame has a quarter of the pixels, so its summed alpha times 4 should match the
  // full frame's within 15%.
  EXPECT_NEAR(halfAlpha * 4, fullAlpha, fullAlpha * 0.15);
}

// With "Composite on Original" over a cast that hits nothing, the input layer comes back as it went in.
TEST_F(StratovaCli, InputLayerWithCompositeOnOriginal) {
  FileImage input = straightOf(samples::softDisc(50, 30));
  // Rounding to 8-bit steps first keeps the PNG round trip from changing values before the
  // comparison.
  for (size_t i = 0; i < input.rgba.size(); ++i) input.rgba[i] = std::round(input.rgba[i] * 255.0f) / 255.0f;
  writeImageFile(path("input.png"), input, 8);
  const FileImage stored = readImageFile(path("input.png"));
  for (const char* alpha : {"premultiplied", "straight"}) {
    SCOPED_TRACE(alpha);
    const std::string file = path(std::string("composite-") + alpha + ".png");
    // Position Z=-9000 moves the stack so the cast hits nothing, leaving only the original layer.
    ASSERT_EQ(run({"render", logo, "-o", file, "--comp", "200x100", "--input", path("input.png"), "--alpha",
                   alpha, "--set", "Composite on Original=on", "--set", "Position Z=-9000"}),
              0)
        << err.str();
    const FileImage result = readImageFile(file);
    // The output takes the input layer's 50 x 30 size, not the 200 x 100 comp.
    ASSERT_EQ(result.width, 50) << "the output has the input layer's size";
    ASSERT_EQ(result.height, 30);
    const bool exact = std::string(alpha) == "premultiplied";
    for (size_t i = 0; i < result.rgba.size(); ++i) {
      if (exact) {
        ASSERT_EQ(result.rgba[i], stored.rgba[i]) << i;
      } else if (stored.rgba[i / 4 * 4 + 3] > 0.2f) {
        ASSERT_NEAR(result.rgba[i], stored.rgba[i], 3.0 / 255)
            << i;  // straight colour through 8-bit premultiplied
      }
    }
  }
}

TEST_F(StratovaCli, CameraFlagsGiveTheCameraTheyDescribe) {
  RenderOptions o;
  o.compW = 1920;
  o.compH = 1080;
  o.cameraZoom = 1000.0;
  A_Matrix4 m = cameraMatrixFor(o);
  EXPECT_EQ(cameraZoomFor(o), 1000.0);
  // Defaults: target at the centre, position straight in front of it at the zoom distance.
  const double expected[4][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {960, 540, -1000}};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(m.mat[r][c], expected[r][c], 1e-12) << r << c;

  o.cameraZoom.reset();
  // With no zoom given it is derived from the comp width: 1920 * 25 / 18, about 2666.67.
  EXPECT_NEAR(cameraZoomFor(o), 1920.0 * 25 / 18, 1e-9);
  // The position is 500 to the right of the target and 500 nearer than it, so the view direction
  // (-500, 0, 500) normalises to (-s, 0, s) with s = sqrt(0.5).
  o.cameraPosition = std::array<double, 3>{960 + 500, 540, -500};
  m = cameraMatrixFor(o);
  const double s = std::sqrt(0.5);
  EXPECT_NEAR(m.mat[2][0], -s, 1e-12) << "z looks from the position towards the target";
  EXPECT_NEAR(m.mat[2][2], s, 1e-12);
  EXPECT_NEAR(m.mat[0][0], s, 1e-12) << "x = normalize((0, 1, 0) x z)";
  EXPECT_NEAR(m.mat[0][2], s, 1e-12);
  EXPECT_NEAR(m.mat[1][1], 1.0, 1e-12) << "y = z x x";

  o.cameraPosition = std::array<double, 3>{960, 0, 0};  // looking straight down: (0, 1, 0) x z vanishes
  m = cameraMatrixFor(o);
  // With the position directly above the target the up-cross-view product is zero; the x axis
  // stays (1, 0, 0).
  EXPECT_EQ(m.mat[0][0], 1.0);

  // Twelve numbers: three axis rows, then the position (10, 20, 30) as row 3.
  o.cameraMatrix = std::array<double, 12>{2, 0, 0, 0, 2, 0, 0, 0, 2, 10, 20, 30};
  m = cameraMatrixFor(o);
  EXPECT_EQ(m.mat[0][0], 2.0) << "a given matrix is used unnormalised";
  EXPECT_EQ(m.mat[3][2], 30.0);

  // And a render through it shows the stack.
  ASSERT_EQ(run({"render", logo, "-o", path("camera.png"), "--comp", "96x54", "--camera-position",
                 "200,27,-100", "--camera-target", "48,27,0", "--camera-zoom", "60"}),
            0)
      << err.str();
}

// --gpu require casts on any Vulkan device (this machine's is a CPU implementation) or fails without
// writing anything; the picture agrees with the CPU caster's.
TEST_F(StratovaCli, GpuChoices) {
  const std::vector<std::string> scene = {"--comp",        "160x90",  "--set",
                                          "Rotation Y=30", "--alpha", "premultiplied"};
  auto render = [&](const std::string& file, const std::string& gpu) {
    std::vector<std::string> args = {"render", logo, "-o", file, "--gpu", gpu};
    args.insert(args.end(), scene.begin(), scene.end());
    return run(args);
  };
  // With --gpu off the summary line is absent from standard output.
  ASSERT_EQ(render(path("cpu.png"), "off"), 0) << err.str();
  EXPECT_EQ(out.str().find("GPU:"), std::string::npos) << out.str();
  ASSERT_EQ(render(path("auto.png"), "auto"), 0) << err.str();
  EXPECT_NE(out.str().find("\nGPU: "), std::string::npos) << "auto sums up where the frames were cast";
  EXPECT_NE(out.str().find(" of 1 frame cast on the GPU"), std::string::npos) << out.str();
  // With no compute device, require exits 1, names the flag, writes no file, and the comparison is
  // skipped.
  if (hostsim::findAnyComputeDevice().empty()) {
    EXPECT_EQ(render(path("gpu.png"), "require"), 1);
    EXPECT_NE(err.str().find("--gpu require"), std::string::npos);
    EXPECT_FALSE(fs::exists(path("gpu.png")));
    return;
  }
  ASSERT_EQ(render(path("gpu.png"), "require"), 0) << err.str();
  const FileImage cpu = readImageFile(path("cpu.png"));
  const FileImage gpu = readImageFile(path("gpu.png"));
  size_t close = 0;
  // Counts channels within 1.5/255 of the CPU picture; 99% of them must be that close.
  for (size_t i = 0; i < cpu.rgba.size(); ++i) close += std::fabs(cpu.rgba[i] - gpu.rgba[i]) <= 1.5f / 255;
  EXPECT_GE(static_cast<double>(close) / cpu.rgba.size(), 0.99);
}

// --gpu require fails, writing nothing, when the module cast the frame on the CPU, and says why in the
// module's words: here a copy of the module whose kernel does not compile, with the compiler's log.
TEST_F(StratovaCli, GpuRequireFailsWithTheModulesReason) {
  if (hostsim::findAnyComputeDevice().empty()) GTEST_SKIP() << "no GPU device here";
  const std::string output = path("failing.png");
  // A module built so its kernel fails to compile; exit code 1 here, not the usage code 2.
  EXPECT_EQ(run({"--module", STRATOVA_FAILING_KERNEL_MODULE, "render", logo, "-o", output, "--comp", "64x36",
                 "--gpu", "require"}),
            1);
  const std::string message = err.str();
  EXPECT_NE(
      message.find("--gpu require: frame 0 was cast on the CPU: the kernel did not compile (glslang): "),
      std::string::npos)
      << message;
  // The identifier is expected to come from the compiler's log, which the message carries through.
  EXPECT_NE(message.find("undeclaredOnPurpose"), std::string::npos) << message;
  EXPECT_FALSE(fs::exists(output));
}

}  // namespace
}  // namespace stratova::cli
