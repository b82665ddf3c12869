// The page's renderer against the simulated host and the loaded module: for seeded random scenes (keys of
// every interpolation, cameras, holes, bevels, translucency, inputs, every depth and alpha, reduced
// resolutions) the same output pixels and the same values in every field; the frame as an 8-bit file
// holds it; and refusals in the tools' words.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "hostsim/host.h"
#include "hostsim/param_values.h"
#include "imageio/file_pixels.h"
#include "imageio/tool_errors.h"
#include "scene/scene_file.h"
#include "scene/scene_project.h"
#include "serve/controls_json.h"
#include "tests/web/random_scenes.h"
#include "web/web_renderer.h"

namespace stratova::web {
namespace {

class WebRendererTest : public ::testing::Test {
 protected:
  // The controls text is built once for the whole suite from the module at the default path,
  // because every test hands the same text to its renderer; TearDownTestSuite frees it and resets
  // the pointer.
  static void SetUpTestSuite() {
    controls_ = new std::string(cli::controlsJson(hostsim::defaultModulePath()));
  }
  static void TearDownTestSuite() {
    delete controls_;
    controls_ = nullptr;
  }
  void SetUp() override {
    // The folder name joins the process id and the test's name, so separate runs of the binary and
    // separate tests never share files; TearDown removes the folder with everything written into
    // it.
    folder_ = std::filesystem::temp_directory_path() /
              ("stratova-web-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  // Files land in the test's folder, the same folder later passed to parseScene along with the
  // scene text.
  void write(const std::string& name, const std::vector<unsigned char>& bytes) const {
    std::ofstream(folder_ / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

  static std::string* controls_;
  std::filesystem::path folder_;
};

std::string* WebRendererTest::controls_ = nullptr;

// The rows of an output image without what lies past each row's pixels.
std::vector<unsigned char> packedRows(const unsigned char* first, int32_t width, int32_t height,
                                      std::ptrdiff_t rowBytes, int pixelBytes) {
  std::vector<unsigned char> rows;
  for (int32_t y = 0; y < height; ++y) {
    // rowBytes can exceed width * pixelBytes, and only the pixel bytes are kept. For example,
    // width 3 with 4-byte pixels and rowBytes 16 keeps 12 bytes of each row and skips 4.
    const unsigned char* row = first + y * rowBytes;
    rows.insert(rows.end(), row, row + static_cast<size_t>(width) * pixelBytes);
  }
  return rows;
}

TEST_F(WebRendererTest, RandomScenesEqualTheModuleOnTheSimulatedHost) {
  // One renderer serves all 60 seeds, so each seed's setScene, setImage and clearImage must fully
  // replace what the previous seed left.
  WebRenderer renderer(3);
  renderer.setControls(*controls_);
  int rendered = 0, camera = 0, keyed = 0, visible = 0;
  for (uint64_t seed = 1; seed <= 60; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const webtest::RandomScene random = webtest::randomScene(seed);
    SCOPED_TRACE(random.json);
    write("source.png", random.sourcePng);
    if (!random.inputPng.empty()) write("input.png", random.inputPng);

    // The module, loaded by the simulated host, as `stratova render --scene` renders the frame.
    const cli::Scene scene = cli::parseScene(random.json, "scene.json", folder_.string());
    hostsim::SimulatedHost host;
    // The host renders with the GPU off, so the comparison with the page's renderer can demand
    // equal bytes.
    host.setGpuChoice(hostsim::GpuChoice::Off);
    const cli::SceneSetup setup = cli::setUpScene(host, scene, random.frame);
    const double time = setup.comp->frameTime(random.frame);
    hostsim::RenderResult expected = host.render(*setup.effect, {time, random.downsample});
    // An error from the host render stops the whole test, since there would be no frame to
    // compare.
    ASSERT_EQ(expected.err, PF_Err_NONE);
    const std::vector<PF_ParamDef> params = hostsim::evaluatedParams(*setup.effect, time);

    // The page's renderer, from the same text and bytes.
    renderer.setScene(random.json);
    renderer.setImage(ImageRole::Source,
                      decodePng(random.sourcePng.data(), random.sourcePng.size(), "source.png"));
    // The input must be cleared explicitly, or the renderer would keep the previous seed's input
    // image.
    if (random.inputPng.empty())
      renderer.clearImage(ImageRole::Input);
    else
      renderer.setImage(ImageRole::Input,
                        decodePng(random.inputPng.data(), random.inputPng.size(), "input.png"));
    const RenderedFrame frame = renderer.render(random.frame, random.downsample);

    const hostsim::HostImage& out = expected.output;
    ASSERT_EQ(frame.output.width, out.width());
    ASSERT_EQ(frame.output.height, out.height());
    // The pixel size follows the host output's depth, so packedRows strips row padding correctly
    // at every depth the seeds choose.
    const int pixelBytes = hostmath::bytesPerPixel(out.depth());
    EXPECT_TRUE(packedRows(out.row(0), out.width(), out.height(), out.world()->rowbytes, pixelBytes) ==
                frame.output.bytes)
        << "the frame's pixels";
    // The frame as the scene's 8-bit file holds it, and straight for the screen.
    if (out.depth() == hostsim::BitDepth::Eight) {
      // The 8-bit file rows are filled with the scene's own premultiplied choice, the same flag
      // fileBytes8 receives.
      const cli::ImageRows rows = cli::fileRowsOf(out, scene.premultiplied);
      std::vector<unsigned char> file(static_cast<size_t>(out.width()) * out.height() * 4);
      for (int y = 0; y < out.height(); ++y)
        rows.fill8(y, file.data() + static_cast<size_t>(y) * out.width() * 4);
      EXPECT_TRUE(fileBytes8(frame, scene.premultiplied) == file) << "the frame as an 8-bit file";
    }

    // Every field shows the value the host handed the module.
    const auto& declared = renderer.scene()->controls.declared;
    for (size_t i = 0; i < declared.size(); ++i) {
      // Parameter 0 is the effect's input layer, so declared control i is checked against params[i
      // + 1].
      const PF_ParamDef& p = params[i + 1];
      const double shown = frame.values.values[i];
      switch (p.param_type) {
        case PF_Param_FLOAT_SLIDER:
          EXPECT_EQ(shown, p.u.fs_d.value) << declared[i].name;
          break;
        case PF_Param_ANGLE:
          // The host hands angles in 16.16 fixed point. For example, 45 degrees arrives as 2949120
          // and is shown as 2949120 / 65536 = 45.
          EXPECT_EQ(shown, p.u.ad.value / 65536.0) << declared[i].name;
          break;
        case PF_Param_CHECKBOX:
          EXPECT_EQ(shown, p.u.bd.value) << declared[i].name;
          break;
        case PF_Param_POPUP:
          EXPECT_EQ(shown, p.u.pd.value) << declared[i].name;
          break;
        default:
          break;
      }
      // The keyed count adds up controls with keys over all seeds; it checks how broad the seeds
      // are, not any single frame.
      keyed += !renderer.scene()->settings[i].keys.empty();
    }
    camera += scene.camera.has_value();
    // A frame counts as visible when any byte of its output is nonzero.
    visible += std::any_of(frame.output.bytes.begin(), frame.output.bytes.end(),
                           [](unsigned char b) { return b != 0; });
    ++rendered;
  }
  // The seeds cover what they are meant to.
  EXPECT_GT(camera, 20);
  // Over 60 seeds, more than 100 keyed controls means an average of about two keyed controls per
  // scene.
  EXPECT_GT(keyed, 100);
  EXPECT_GT(visible, 40) << "frames that show something";
  EXPECT_EQ(rendered, 60);
}

TEST_F(WebRendererTest, RefusalsInTheToolsWords) {
  WebRenderer renderer(1);
  renderer.setControls(*controls_);
  // The lambda returns the UsageError's message, or an empty string when the scene is accepted.
  // Any other exception escapes and fails the test.
  const auto refusal = [&](const std::string& scene) -> std::string {
    try {
      renderer.setScene(scene);
    } catch (const cli::UsageError& e) {
      return e.what();
    }
    return "";
  };
  // Column 15 is where the key "Depth" starts: after `{"controls": {`, which takes 14 characters,
  // the next character is the key's opening quote.
  EXPECT_EQ(refusal(R"({"controls": {"Depth": 6000}})"),
            "the scene:1:15: Depth: 6000 is out of range; Depth takes 0 to 5000");
  EXPECT_EQ(refusal(R"({"controls": {"Dept": 6}})"),
            "the scene:1:15: unknown control 'Dept' (did you mean 'Depth'?)");
  EXPECT_EQ(refusal(R"({"controls": {"Transform": 6}})"),
            "the scene:1:15: Transform: Transform is the heading of a group of controls, not a control");
  // Only the fact of a refusal is checked here, not its words.
  EXPECT_NE(refusal(R"({"composition": {"width": 0}})"), "");

  renderer.setScene(R"({"composition": {"width": 64, "height": 48, "durationFrames": 10}})");
  // With durationFrames 10, the frames run from 0 to 9, so frame 10 is past the end while frame 9
  // renders.
  EXPECT_THROW(renderer.render(10, 1), cli::UsageError) << "past the last frame";
  // A downsample of 2 halves the 64 x 48 composition to 32 x 24.
  const RenderedFrame frame = renderer.render(9, 2);
  EXPECT_EQ(frame.output.width, 32);
  EXPECT_EQ(frame.output.height, 24);

  const unsigned char notPng[] = "not a picture";
  // sizeof counts the terminating NUL as well, so decodePng is given 14 bytes.
  EXPECT_THROW(decodePng(notPng, sizeof notPng, "notes.txt"), cli::UsageError);
  // No image is set for the source on this renderer, so the refusal comes at render time, naming
  // the source as the page resolves it.
  renderer.setScene(R"({"source": "logo.png"})");
  try {
    renderer.render(0, 1);
    ADD_FAILURE() << "a scene whose source is not loaded renders";
  } catch (const cli::UsageError& e) {
    EXPECT_EQ(std::string(e.what()), "the scene's source /logo.png is not loaded");
  }
}

// The example sources decoded by lodepng from their bytes are the pixels the tools decode with their own
// PNG library.
TEST_F(WebRendererTest, ExampleSourcesDecodeAsTheToolsDecodeThem) {
  // Each example is compared at three depths, with and without premultiplying: six comparisons per
  // file.
  for (const char* name : {"logo.png", "letters.png", "soft_disc.png"}) {
    const std::string path = std::string(STRATOVA_EXAMPLES) + "/" + name;
    std::ifstream in(path, std::ios::binary);
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                           std::istreambuf_iterator<char>());
    const DecodedImage decoded = decodePng(bytes.data(), bytes.size(), name);
    for (hostsim::BitDepth depth :
         {hostsim::BitDepth::Eight, hostsim::BitDepth::Sixteen, hostsim::BitDepth::Float})
      for (bool premultiplied : {false, true}) {
        const hostsim::HostImage tools = cli::readHostImage(path, depth, premultiplied, UINT64_MAX);
        const HostPixels page = hostPixelsOf(decoded, depth, premultiplied, 1);
        // The tools' image keeps its row padding, so its rows are packed before being compared
        // with the page's bytes.
        EXPECT_TRUE(packedRows(tools.row(0), tools.width(), tools.height(), tools.world()->rowbytes,
                               hostmath::bytesPerPixel(depth)) == page.bytes)
            << name << " at " << static_cast<int>(depth) << " bits";
      }
  }
}

}  // namespace
}  // namespace stratova::web
