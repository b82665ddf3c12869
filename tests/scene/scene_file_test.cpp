// Scene files and frame lists: what they accept, and errors that say where the problem is.
#include <gtest/gtest.h>

#include "imageio/frame_range.h"
#include "imageio/tool_errors.h"
#include "scene/nearest_name.h"
#include "scene/scene_file.h"

namespace stratova::cli {
namespace {

std::string errorOf(const std::string& text) {
  try {
    parseScene(text, "shot.json", "/scenes");
  } catch (const UsageError& e) {
    return e.what();
  }
  return "";
}

TEST(SceneFile, ReadsEveryPart) {
  const Scene s = parseScene(R"json({
    "composition": {"width": 640, "height": 360, "pixelAspect": "2/1", "frameRate": 29.97, "duration": 2},
    "source": {"file": "src/frame_####.png", "pixelAspect": 0.9},
    "input": "/abs/input.png",
    "camera": {"position": [{"frame": 0, "value": [1, 2, 3]}, {"frame": 10, "value": [4, 5, 6], "ease": "ease"}],
               "zoom": 800},
    "controls": {"Depth": 30, "Bevel Bottom": true, "Slice Mode": "Keep Count (vary density)",
                 "Rotation Y": [{"frame": 0, "value": 0}, {"frame": 59, "value": 360, "ease": "hold"}]},
    "bpc": 16, "alpha": "premultiplied"
})json",
                             "shot.json", "/scenes");
  EXPECT_EQ(s.compW, 640);
  EXPECT_EQ(s.compH, 360);
  EXPECT_EQ(s.compPixelAspect, (std::array<int, 2>{2, 1}));
  EXPECT_EQ(s.frameRate, (std::array<long, 2>{30000, 1001}));
  EXPECT_EQ(s.frameCount(), 59);
  EXPECT_EQ(s.source, "/scenes/src/frame_####.png");
  EXPECT_EQ(s.sourcePixelAspect, (std::array<int, 2>{9, 10}));
  EXPECT_EQ(s.input, "/abs/input.png");
  ASSERT_TRUE(s.camera && s.camera->position && s.camera->zoom);
  ASSERT_EQ(s.camera->position->keys.size(), 2u);
  EXPECT_EQ(s.camera->position->keys[1].value, (Vec3{4, 5, 6}));
  EXPECT_EQ(s.camera->position->keys[1].ease, KeyEase::Ease);
  EXPECT_EQ(s.camera->zoom->still, 800);
  EXPECT_FALSE(s.camera->pointOfInterest);
  ASSERT_EQ(s.controls.size(), 4u);
  std::map<std::string, SceneControl> byName;
  for (const SceneControl& c : s.controls) byName[c.name] = c;
  EXPECT_EQ(byName["Depth"].value.still, "30");
  EXPECT_EQ(byName["Bevel Bottom"].value.still, "on");
  EXPECT_EQ(byName["Slice Mode"].value.still, "Keep Count (vary density)");
  ASSERT_EQ(byName["Rotation Y"].value.keys.size(), 2u);
  EXPECT_EQ(byName["Rotation Y"].value.keys[1].value, "360");
  EXPECT_EQ(byName["Rotation Y"].value.keys[1].ease, KeyEase::Hold);
  EXPECT_EQ(byName["Rotation Y"].value.keys[1].where, "shot.json:8:82");
  EXPECT_EQ(s.bitsPerChannel, 16);
  EXPECT_TRUE(s.premultiplied);
}

TEST(SceneFile, FrameRatesAsTheHostCountsThem) {
  const std::vector<std::pair<std::string, std::array<long, 2>>> rates = {
      {"30", {30, 1}},          {"24", {24, 1}},   {"23.976", {24000, 1001}},
      {"59.94", {60000, 1001}}, {"12.5", {25, 2}}, {"\"30000/1001\"", {30000, 1001}}};
  for (const auto& [text, ratio] : rates)
    EXPECT_EQ(
        parseScene(std::string("{\"composition\": {\"frameRate\": ") + text + "}}", "s.json", ".").frameRate,
        ratio)
        << text;
}

TEST(SceneFile, ErrorsNameFileLineAndColumn) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"{\n  \"composition\": {\"width\": 640,}\n}", "shot.json:2:32: syntax error"},
      {"{\n  \"compositon\": {}\n}",
       "shot.json:2:3: unknown key \"compositon\" (did you mean \"composition\"?)"},
      {"{\"composition\": {\"width\": \"wide\"}}", "shot.json:1:27: \"width\" must be a whole number"},
      {"{\"composition\": {\"width\": 0}}", "shot.json:1:27: \"width\" must be between 1 and 30000"},
      {"{\"composition\": {\"frameRate\": -1}}", "shot.json:1:31: \"frameRate\" must be between"},
      {"{\"composition\": {\"duration\": 0.001}}", "shot.json:1:30: \"duration\" is shorter than one frame"},
      {"{\"bpc\": 12}", "shot.json:1:9: \"bpc\" must be 8, 16 or 32"},
      {"{\"alpha\": \"straigt\"}",
       "shot.json:1:11: \"alpha\" must be one of \"straight\", \"premultiplied\""},
      {"{\"camera\": {\"position\": [1, 2]}}", "shot.json:1:25: \"position\" must be three numbers"},
      {"{\"camera\": {\"matrix\": [1], \"position\": [1, 2, 3]}}",
       "shot.json:1:23: a camera has a \"matrix\""},
      {"{\"camera\": {\"zoom\": -3}}", "shot.json:1:21: the zoom must be a positive number"},
      {"{\"controls\": {\"Depth\": null}}", "shot.json:1:24: a control's value must be"},
      {"{\"controls\": {\"Depth\": [{\"frame\": 5, \"value\": 1}, {\"frame\": 5, \"value\": 2}]}}",
       "shot.json:1:61: keyframes must be in increasing frame order"},
      {"{\"controls\": {\"Depth\": [{\"value\": 1}]}}", "shot.json:1:25: a keyframe needs a \"frame\""},
      {"{\"controls\": {\"Depth\": [{\"frame\": 0, \"value\": 1, \"ease\": \"bounce\"}]}}",
       "shot.json:1:58: \"ease\" must be one of \"linear\", \"hold\", \"ease\""},
      {"{\"source\": {\"pixelAspect\": 1}}", "shot.json:1:12: \"source\" needs a \"file\""},
      {"[1, 2]", "shot.json:1:1: the scene must be an object"},
      {"{\"bpc\": 3E55555}", "shot.json:1:9: a number too large to be represented"},
  };
  for (const auto& [text, expected] : cases) {
    const std::string message = errorOf(text);
    EXPECT_EQ(message.rfind(expected, 0), 0u) << text << "\n gives: " << message;
  }
}

TEST(SceneFile, MissingFileIsNamed) {
  try {
    readSceneFile("/no/such/scene.json");
    FAIL();
  } catch (const UsageError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("/no/such/scene.json: cannot open", 0), 0u) << e.what();
  }
}

TEST(FrameRange, RangesStepsListsAndSingleFrames) {
  const std::vector<std::pair<std::string, std::vector<long>>> cases = {
      {"7", {7}},           {"0-4", {0, 1, 2, 3, 4}},  {"0-10:5", {0, 5, 10}},
      {"2-9:3", {2, 5, 8}}, {"5,1,3-4", {1, 3, 4, 5}}, {"1-3,2-4", {1, 2, 3, 4}},
  };
  for (const auto& [text, frames] : cases) EXPECT_EQ(parseFrames(text), frames) << text;
  for (const std::string bad : {"", "a", "-3", "5-2", "1-5:0", "4:2", "1,,2", "1-2-3", "0-99999999"})
    EXPECT_THROW(parseFrames(bad), UsageError) << bad;
}

TEST(FrameRange, NumberedPaths) {
  EXPECT_EQ(framePath("out/shot_####.png", 7), "out/shot_0007.png");
  EXPECT_EQ(framePath("out/shot_##.png", 1234), "out/shot_1234.png");
  EXPECT_EQ(framePath("out/f#.exr", 3), "out/f3.exr");
  EXPECT_EQ(framePath("still.png", 3), "still.png");
  EXPECT_TRUE(hasFramePlaceholder("a_#.png"));
  EXPECT_FALSE(hasFramePlaceholder("a.png"));
}

TEST(NearestName, SuggestsCloseNamesOnly) {
  const std::vector<std::string> names = {"Rotation X", "Rotation Y", "Depth", "Bevel Width"};
  EXPECT_EQ(nearestName("Rotaton Y", names), "Rotation Y");
  EXPECT_EQ(nearestName("depth", names), "Depth");
  EXPECT_EQ(nearestName("Wobble", names), "");
}

}  // namespace
}  // namespace stratova::cli
