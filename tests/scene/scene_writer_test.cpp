// Scene files written back: what the writer produces reads as the same scene.
#include <gtest/gtest.h>

#include "scene/scene_file.h"
#include "scene/scene_writer.h"

namespace stratova::cli {
namespace {

// Compares the still value and then each key's frame, value, in and out ease, pairing keys by
// position; the ASSERT on the key counts returns before the loop could index past the shorter
// list.
template <typename V>
void expectSameAnimated(const Animated<V>& a, const Animated<V>& b) {
  EXPECT_EQ(a.still, b.still);
  ASSERT_EQ(a.keys.size(), b.keys.size());
  for (size_t i = 0; i < a.keys.size(); ++i) {
    EXPECT_EQ(a.keys[i].frame, b.keys[i].frame) << i;
    EXPECT_EQ(a.keys[i].value, b.keys[i].value) << i;
    EXPECT_EQ(a.keys[i].in, b.keys[i].in) << i;
    EXPECT_EQ(a.keys[i].out, b.keys[i].out) << i;
  }
}

// Compares two scenes field by field, so a field the writer drops or changes shows up here by
// name; values are compared exactly, with no tolerance for rounding.
void expectSameScene(const Scene& a, const Scene& b) {
  EXPECT_EQ(a.compW, b.compW);
  EXPECT_EQ(a.compH, b.compH);
  EXPECT_EQ(a.compPixelAspect, b.compPixelAspect);
  EXPECT_EQ(a.frameRate, b.frameRate);
  EXPECT_EQ(a.duration, b.duration);
  EXPECT_EQ(a.durationFrames, b.durationFrames);
  // The frame count is checked as well as duration and durationFrames, so a scene that gives its
  // length either way must give the same number of frames after the round trip.
  EXPECT_EQ(a.frameCount(), b.frameCount());
  EXPECT_EQ(a.startFrame, b.startFrame);
  EXPECT_EQ(a.source, b.source);
  // The still flag is compared only when the source name holds a '#', as in "takes/take#1.png",
  // where it decides whether the '#' numbers frames; for any other source the test ignores the
  // flag.
  EXPECT_EQ(a.sourceStill && a.source.find('#') != std::string::npos,
            b.sourceStill && b.source.find('#') != std::string::npos);
  EXPECT_EQ(a.sourcePixelAspect, b.sourcePixelAspect);
  EXPECT_EQ(a.input, b.input);
  EXPECT_EQ(a.bitsPerChannel, b.bitsPerChannel);
  EXPECT_EQ(a.premultiplied, b.premultiplied);
  // ASSERT rather than EXPECT: if only one scene has a camera, the function returns here before
  // b.camera could be dereferenced while empty.
  ASSERT_EQ(a.camera.has_value(), b.camera.has_value());
  if (a.camera) {
    EXPECT_EQ(a.camera->matrix, b.camera->matrix);
    ASSERT_EQ(a.camera->position.has_value(), b.camera->position.has_value());
    if (a.camera->position) expectSameAnimated(*a.camera->position, *b.camera->position);
    ASSERT_EQ(a.camera->pointOfInterest.has_value(), b.camera->pointOfInterest.has_value());
    if (a.camera->pointOfInterest) expectSameAnimated(*a.camera->pointOfInterest, *b.camera->pointOfInterest);
    ASSERT_EQ(a.camera->zoom.has_value(), b.camera->zoom.has_value());
    if (a.camera->zoom) expectSameAnimated(*a.camera->zoom, *b.camera->zoom);
  }
  // Controls are paired by index, so the writer must keep them in the order the file gave them.
  ASSERT_EQ(a.controls.size(), b.controls.size());
  for (size_t i = 0; i < a.controls.size(); ++i) {
    EXPECT_EQ(a.controls[i].name, b.controls[i].name);
    expectSameAnimated(a.controls[i].value, b.controls[i].value);
  }
}

// Each parameter is the JSON text of a scene file.
class SceneWriter : public ::testing::TestWithParam<const char*> {};

TEST_P(SceneWriter, WrittenSceneReadsAsTheSameScene) {
  // The written text is read again under another file name and folder, so the equal source and
  // input checked by expectSameScene show that the written file reads back the same wherever it is
  // read.
  const Scene original = parseScene(GetParam(), "shot.json", "/scenes");
  const std::string text = sceneFileText(original);
  const Scene again = parseScene(text, "written.json", "/elsewhere");
  expectSameScene(original, again);
  // A second write of the reread scene must give exactly the first text, so the writer's output is
  // a fixed point after one round trip.
  EXPECT_EQ(sceneFileText(again), text) << "writing is stable";
}

// The cases cover defaults from an empty object, a fractional pixel aspect and a 29.97 rate, a
// still source with '#', a rational rate with durationFrames and eased or speed-and-influence
// camera keys, a matrix-only camera, and controls holding numbers, booleans, names,
// numeric-looking text and keyframed booleans.
INSTANTIATE_TEST_SUITE_P(
    Scenes, SceneWriter,
    ::testing::Values(
        R"json({})json",
        R"json({"composition": {"width": 640, "height": 360, "pixelAspect": "2/1", "frameRate": 29.97,
            "duration": 2.5, "startFrame": 1001},
            "source": {"file": "src/frame_####.png", "pixelAspect": 0.9}, "input": "/abs/input.png",
            "bpc": 16, "alpha": "premultiplied"})json",
        R"json({"source": {"file": "takes/take#1.png", "still": true}})json",
        R"json({"composition": {"frameRate": "24000/1001", "durationFrames": 48},
            "camera": {"position": [{"frame": 0, "value": [1, 2.5, -3]},
                                    {"frame": 10, "value": [4, 5, 6], "in": "ease", "out": "hold"},
                                    {"frame": 20, "value": [7, 8, 9e3],
                                     "in": {"speed": 12.5, "influence": 50}}],
                       "pointOfInterest": [960, 540, 0.125], "zoom": [{"frame": 0, "value": 800},
                       {"frame": 5, "value": 1200, "in": {"speed": -3, "influence": 25}}]}})json",
        R"json({"camera": {"matrix": [1, 0, 0, 0, 1, 0, 0, 0, 1, 960, 540, -2666.6666666666665], "zoom": 2000}})json",
        R"json({"controls": {"Depth": 30.25, "Bevel Bottom": true, "Slice Mode": "Keep Count (vary density)",
            "Twist": "2", "Rotation Y": [{"frame": 0, "value": 0, "out": "ease"},
                                         {"frame": 59, "value": -360.5, "in": "ease"}],
            "Shade Sides": [{"frame": 0, "value": false, "out": "hold"}, {"frame": 3, "value": true}]}})json"));

TEST(SceneWriterText, ControlValuesKeepTheirKindAndText) {
  Scene scene;
  // Each control starts from text as its still value and has no keys.
  scene.controls = {{"A", {"on", {}}, ""},
                    {"B", {"off", {}}, ""},
                    {"C", {"12.5", {}}, ""},
                    {"D", {"1e3", {}}, ""},
                    {"E", {"Keep Count (vary density)", {}}, ""}};
  const std::string text = sceneFileText(scene);
  EXPECT_NE(text.find(R"("A": true)"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("B": false)"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("C": 12.5)"), std::string::npos) << text;
  // Written bare, 1e3 would read back as the number 1000 and lose its text, so it stays a quoted
  // string; 12.5 is written as a number.
  EXPECT_NE(text.find(R"("D": "1e3")"), std::string::npos)
      << "a number JSON would write otherwise stays text";
  // Reading back must restore each still text exactly, so the true written for "on" must read back
  // as "on".
  const Scene again = parseScene(text, "t.json", "/");
  ASSERT_EQ(again.controls.size(), scene.controls.size());
  for (size_t i = 0; i < scene.controls.size(); ++i)
    EXPECT_EQ(again.controls[i].value.still, scene.controls[i].value.still) << scene.controls[i].name;
}

}  // namespace
}  // namespace stratova::cli
