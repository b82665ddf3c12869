// Scene files and frame lists: what they accept, and errors that say where the problem is.
#include <gtest/gtest.h>

#include "imageio/frame_range.h"
#include "imageio/tool_errors.h"
#include "scene/nearest_name.h"
#include "scene/scene_file.h"
#include "scene/scene_project.h"

namespace stratova::cli {
namespace {

// Returns the text of the UsageError that parseScene throws, or an empty string when the scene
// parses; any other exception passes through. Relative paths resolve against "/scenes", as the
// source check below shows.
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
  // A decimal 29.97 is read as the ratio 30000/1001, not as 2997/100.
  EXPECT_EQ(s.frameRate, (std::array<long, 2>{30000, 1001}));
  // 2 s times 30000/1001 is 59.94 frames, which rounds to 60.
  EXPECT_EQ(s.frameCount(), 60) << "2 s at 29.97 fps is 59.94 frames, rounded to the nearest";
  EXPECT_EQ(s.source, "/scenes/src/frame_####.png");
  // A decimal pixel aspect of 0.9 becomes the ratio 9/10.
  EXPECT_EQ(s.sourcePixelAspect, (std::array<int, 2>{9, 10}));
  EXPECT_EQ(s.input, "/abs/input.png");
  ASSERT_TRUE(s.camera && s.camera->position && s.camera->zoom);
  ASSERT_EQ(s.camera->position->keys.size(), 2u);
  EXPECT_EQ(s.camera->position->keys[1].value, (Vec3{4, 5, 6}));
  // The older "ease" on the second keyframe sets both the first key's out side and the second
  // key's in side to the easy ease.
  EXPECT_EQ(s.camera->position->keys[0].out, hostmath::KeySide::easyEase());
  EXPECT_EQ(s.camera->position->keys[1].in, hostmath::KeySide::easyEase());
  EXPECT_EQ(s.camera->zoom->still, 800);
  EXPECT_FALSE(s.camera->pointOfInterest);
  ASSERT_EQ(s.controls.size(), 4u);
  std::map<std::string, SceneControl> byName;
  for (const SceneControl& c : s.controls) byName[c.name] = c;
  EXPECT_EQ(byName["Depth"].value.still, "30");
  // Every control value is kept as text: the number 30 becomes "30" and true becomes "on".
  EXPECT_EQ(byName["Bevel Bottom"].value.still, "on");
  EXPECT_EQ(byName["Slice Mode"].value.still, "Keep Count (vary density)");
  ASSERT_EQ(byName["Rotation Y"].value.keys.size(), 2u);
  EXPECT_EQ(byName["Rotation Y"].value.keys[1].value, "360");
  // "ease": "hold" on the key at frame 59 puts the hold on the out side of the key before it,
  // while its own in side stays linear.
  EXPECT_EQ(byName["Rotation Y"].value.keys[0].out, hostmath::KeySide::hold());
  EXPECT_EQ(byName["Rotation Y"].value.keys[1].in, hostmath::KeySide::linear());
  // Each key records where its value stands: on the eighth line of the text, where the value 360
  // begins at column 82.
  EXPECT_EQ(byName["Rotation Y"].value.keys[1].where, "shot.json:8:82");
  EXPECT_EQ(s.bitsPerChannel, 16);
  EXPECT_TRUE(s.premultiplied);
}

TEST(SceneFile, FrameRatesAsTheHostCountsThem) {
  // Decimals close to the 1001-based rates (23.976, 23.98, 29.970, 59.94, 119.88) map to
  // x000/1001, but 23.9 stays 239/10. A quoted "N/D" string gives the ratio directly, and 12.5
  // becomes 25/2.
  const std::vector<std::pair<std::string, std::array<long, 2>>> rates = {
      {"30", {30, 1}},          {"24", {24, 1}},           {"23.976", {24000, 1001}},
      {"59.94", {60000, 1001}}, {"12.5", {25, 2}},         {"\"30000/1001\"", {30000, 1001}},
      {"23.98", {24000, 1001}}, {"29.970", {30000, 1001}}, {"119.88", {120000, 1001}},
      {"23.9", {239, 10}}};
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
      {"{\"source\": {\"file\": \"a.png\", \"still\": 1}}",
       "shot.json:1:39: \"still\" must be true or false"},
      // A huge unknown key is quoted short, and not compared with the keys there are.
      {"{\"" + std::string(15 << 20, 'k') + "\": 1}",
       "shot.json:1:2: unknown key \"" + std::string(60, 'k') + "... (15728640 bytes)\""},
      {"{\"bpc\": 3E55555}", "shot.json:1:9: a number too large to be represented"},
  };
  for (const auto& [text, expected] : cases) {
    const std::string message = errorOf(text);
    // rfind(expected, 0) == 0 holds only when the message starts with the expected text, so a
    // longer tail after it is allowed.
    EXPECT_EQ(message.rfind(expected, 0), 0u)
        << text.substr(0, 200) << "\n gives: " << message.substr(0, 200);
    // No message may exceed 300 characters, however long the text was.
    EXPECT_LT(message.size(), 300u) << text.substr(0, 200);
  }
}

// Keyframe mistakes are refused at the place they are written, saying what to write instead.
TEST(SceneFile, KeyframeErrorsSayWhatToWrite) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"([{"frame": 0, "value": 1}, {"frame": 9, "value": 2, "in": "hold"}])",
       "a hold is set on the keyframe where it starts: write \"out\": \"hold\" on the keyframe before"},
      {R"([{"frame": 0, "value": 1, "out": "bounce"}])",
       "\"out\" must be one of \"linear\", \"hold\", \"ease\""},
      {R"([{"frame": 0, "value": 1, "out": 3}])", "\"out\" must be \"linear\", \"hold\", \"ease\" or {"},
      {R"([{"frame": 0, "value": 1, "out": {"speed": 0}}])",
       "an ease needs a \"speed\" (units per second) and"},
      {R"([{"frame": 0, "value": 1, "out": {"speed": 0, "influence": 0}}])",
       "\"influence\" must be between 0.1 and 100 per cent"},
      {R"([{"frame": 0, "value": 1, "out": {"speed": 0, "influence": 101}}])",
       "\"influence\" must be between 0.1 and 100 per cent"},
      {R"([{"frame": 0, "value": 1, "out": {"speed": 0, "influence": 50, "bias": 1}}])",
       "unknown key \"bias\""},
      {R"([{"frame": 0, "value": 1, "ease": "ease"}, {"frame": 9, "value": 2}])",
       "\"ease\" says how the value arrives from the previous keyframe, and the first has none"},
      {R"([{"frame": 0, "value": 1, "out": "hold"}, {"frame": 9, "value": 2, "ease": "ease"}])",
       "\"ease\" is the older way to write this keyframe's \"in\" and the previous one's \"out\""},
  };
  for (const auto& [keys, expected] : cases) {
    const std::string message = errorOf("{\"controls\": {\"Depth\": " + keys + "}}");
    EXPECT_EQ(message.rfind("shot.json:1:", 0), 0u) << keys << "\n gives: " << message;
    EXPECT_NE(message.find(expected), std::string::npos) << keys << "\n gives: " << message;
  }
  const std::string path = errorOf(R"({"camera": {"position": [{"frame": 0, "value": [0, 0, 0],
                                                "out": {"speed": -5, "influence": 50}}]}})");
  EXPECT_EQ(path, "shot.json:2:66: a speed along the path must not be negative");
}

// Each side as written; a side left out is linear.
TEST(SceneFile, KeyframeSidesAsWritten) {
  const Scene s = parseScene(R"json({"controls": {"Rotation Y": [
    {"frame": 0, "value": 0, "out": "ease"},
    {"frame": 10, "value": 90, "in": {"speed": 0, "influence": 60}, "out": "hold"},
    {"frame": 20, "value": 180, "in": "linear", "out": {"speed": -12.5, "influence": 0.1}},
    {"frame": 30, "value": 200}]}})json",
                             "s.json", ".");
  using hostmath::KeySide;
  const std::vector<SceneKey<std::string>>& keys = s.controls.at(0).value.keys;
  ASSERT_EQ(keys.size(), 4u);
  // An influence written as per cent is stored as a fraction: 60 becomes 0.6 and 0.1 becomes
  // 0.001. "ease" as text gives the easy ease on that side.
  const std::vector<std::pair<KeySide, KeySide>> sides = {{KeySide::linear(), KeySide::easyEase()},
                                                          {KeySide::ease(0, 0.6), KeySide::hold()},
                                                          {KeySide::linear(), KeySide::ease(-12.5, 0.001)},
                                                          {KeySide::linear(), KeySide::linear()}};
  for (size_t i = 0; i < keys.size(); ++i) {
    EXPECT_EQ(keys[i].in, sides[i].first) << i;
    EXPECT_EQ(keys[i].out, sides[i].second) << i;
  }
}

// The older "ease" on a keyframe (how the value travels from the previous one) gives the same keys as the
// sides written out.
TEST(SceneFile, OlderEaseGivesTheSameKeys) {
  // Parses a list of keys as the control "Depth" and returns its keys, to compare the two
  // spellings key by key.
  auto keysOf = [](const std::string& keys) {
    return parseScene("{\"controls\": {\"Depth\": " + keys + "}}", "s.json", ".").controls.at(0).value.keys;
  };
  // Here the older "ease" on each key describes the segment arriving from the key before. So
  // "hold" at frame 20 puts a hold on the out side of the key at frame 10, and "linear" at frame
  // 30 matches the sides left out.
  const auto older = keysOf(R"([{"frame": 0, "value": 0}, {"frame": 10, "value": 90, "ease": "ease"},
                                {"frame": 20, "value": 180, "ease": "hold"}, {"frame": 30, "value": 9, "ease": "linear"}])");
  const auto sides = keysOf(R"([{"frame": 0, "value": 0, "out": "ease"},
                                {"frame": 10, "value": 90, "in": "ease", "out": "hold"},
                                {"frame": 20, "value": 180}, {"frame": 30, "value": 9}])");
  ASSERT_EQ(older.size(), sides.size());
  for (size_t i = 0; i < older.size(); ++i) {
    EXPECT_EQ(older[i].in, sides[i].in) << i;
    EXPECT_EQ(older[i].out, sides[i].out) << i;
  }
}

// Start frames and durations as the application counts them: seconds round to the nearest frame.
TEST(SceneFile, StartFrameAndDuration) {
  struct Case {
    std::string composition;
    long startFrame, frameCount;
  };
  // Each case gives the composition object and the start frame and frame count expected from it.
  const std::vector<Case> cases = {
      {"{}", 0, 300},
      {R"({"frameRate": 29.97, "duration": 10})", 0, 300},
      {R"({"frameRate": 23.98, "duration": 10})", 0, 240},
      {R"({"frameRate": 24, "duration": 2.52})", 0, 60},
      {R"({"frameRate": 30, "durationFrames": 301})", 0, 301},
      {R"({"startFrame": 1001, "frameRate": 24, "durationFrames": 100})", 1001, 100},
  };
  for (const Case& c : cases) {
    const Scene s = parseScene("{\"composition\": " + c.composition + "}", "s.json", ".");
    EXPECT_EQ(s.startFrame, c.startFrame) << c.composition;
    EXPECT_EQ(s.frameCount(), c.frameCount) << c.composition;
  }
  // Giving both "duration" and "durationFrames" is refused rather than one winning.
  EXPECT_NE(errorOf(R"({"composition": {"duration": 2, "durationFrames": 60}})")
                .find("give \"duration\" (seconds) or \"durationFrames\", not both"),
            std::string::npos);
  EXPECT_NE(errorOf(R"({"composition": {"startFrame": -1}})").find("\"startFrame\" must be between 0 and"),
            std::string::npos);
}

// Frames are named in the composition's numbering, and a frame whose time the host's 32-bit time value
// cannot hold is refused rather than wrapped round to another time.
TEST(SceneFile, FramesWithinTheCompositionAndTheHostsTime) {
  // Starts at 1001 with 100 frames, so 1001 to 1100 are inside and 1000 and 1101 are not.
  const Scene shot =
      parseScene(R"({"composition": {"startFrame": 1001, "durationFrames": 100}})", "s.json", ".");
  EXPECT_NO_THROW(checkFramesInScene(shot, {1001, 1100}));
  const Scene day = parseScene(R"({"composition": {"frameRate": 29.97, "duration": 86400}})", "s.json", ".");
  // A day at 30000/1001 runs past the host's time limit; the message below names 2145338 as the
  // last frame it reaches, and that frame itself is accepted.
  EXPECT_NO_THROW(checkFramesInScene(day, {2'145'338}));
  const std::vector<std::tuple<const Scene*, long, std::string>> cases = {
      {&shot, 1000, "--frames: frame 1000 is before the composition's first frame 1001"},
      {&shot, 1101, "--frames: frame 1101 is past the composition's last frame 1100"},
      {&day, 2'200'000,
       "--frames: frame 2200000 is beyond the host's 32-bit time value, which at 30000/1001 frames per "
       "second "
       "reaches frame 2145338"},
  };
  // Every case must throw, and the whole message is compared, not just its start.
  for (const auto& [scene, frame, expected] : cases) {
    try {
      checkFramesInScene(*scene, {frame});
      ADD_FAILURE() << frame << " accepted";
    } catch (const UsageError& e) {
      EXPECT_EQ(std::string(e.what()), expected);
    }
  }
}

// Arrays and objects nested deeper than the limit are refused at the bracket that goes too deep, however
// deep the text goes (the reader's cost grows with the text, not with the depth times the text).
TEST(SceneFile, DeepNestingIsRefusedWhereItGoesTooDeep) {
  // Builds `depth` copies of `open` followed by `depth` copies of `close`.
  auto nested = [](int depth, const std::string& open, const std::string& close) {
    std::string text;
    for (int i = 0; i < depth; ++i) text += open;
    for (int i = 0; i < depth; ++i) text += close;
    return text;
  };
  const std::string tooDeep = "arrays and objects nested deeper than 64 levels";
  const std::vector<std::pair<std::string, std::string>> cases = {
      // The scene object is the first level, so 63 more fit and the reader then judges the value.
      {"{\"controls\": {\"Depth\": " + nested(62, "[", "]") + "}}",
       "shot.json:1:24: a control's value must be"},
      {"{\"controls\": {\"Depth\": " + nested(63, "[", "]") + "}}", "shot.json:1:86: " + tooDeep},
      {"{\"controls\": " + nested(2000, "[", "]") + "}", "shot.json:1:77: " + tooDeep},
      {"{\"controls\": " + nested(100000, "[", "]") + "}", "shot.json:1:77: " + tooDeep},
      {nested(70, "{\"a\":", "}"), "shot.json:1:321: " + tooDeep},
      {"{\n\"controls\":\n" + nested(100, "[\n", "]\n") + "}", "shot.json:66:1: " + tooDeep},
  };
  for (const auto& [text, expected] : cases) {
    const std::string message = errorOf(text);
    EXPECT_EQ(message.rfind(expected, 0), 0u) << text.substr(0, 80) << "\n gives: " << message;
  }
}

// A key given twice in one object, and a NUL character in a string (which would cut a path short), are
// refused where they stand.
TEST(SceneFile, DuplicateKeysAndNulCharactersAreRefused) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"{\"bpc\": 8, \"bpc\": 16}", "shot.json:1:12: duplicate key \"bpc\" (first at line 1, column 2)"},
      {"{\"controls\": {\"Depth\": 1,\n  \"Bevel\": 2,\n  \"Depth\": 3}}",
       "shot.json:3:3: duplicate key \"Depth\" (first at line 1, column 15)"},
      {"{\"camera\": {\"position\": [{\"frame\": 0, \"value\": [1, 2, 3], \"frame\": 1}]}}",
       "shot.json:1:59: duplicate key \"frame\" (first at line 1, column 27)"},
      {"{\"input\": \"shot.png\\u0000.txt\"}", "shot.json:1:11: a string must not contain a NUL character"},
      {"{\"source\": {\"file\": \"\\u0000\"}}", "shot.json:1:21: a string must not contain a NUL character"},
      {"{\"controls\": {\"De\\u0000pth\": 1}}", "shot.json:1:15: a key must not contain a NUL character"},
  };
  for (const auto& [text, expected] : cases) {
    const std::string message = errorOf(text);
    EXPECT_EQ(message.rfind(expected, 0), 0u) << text << "\n gives: " << message;
  }
}

// Pixel aspects and frame rates as "N/D" take plain digits only and the same bounds as numbers: a pixel
// aspect from 0.001 to 100, a frame rate from 0.01 to 1000 per second.
TEST(SceneFile, RatiosTakePlainDigitsAndTheBoundsOfNumbers) {
  struct Case {
    std::string key;
    std::string value;
    std::array<long, 2> ratio;  // {0, 0}: refused, with `refusal` at the value
    std::string refusal;
  };
  const std::string aspectBounds = "\"pixelAspect\" must be a ratio from 0.001 to 100";
  const std::string aspectForm = "\"pixelAspect\" must be a ratio such as \"2/1\"";
  const std::string rateBounds = "\"frameRate\" must be between 0.01 and 1000 frames per second";
  const std::string rateForm = "\"frameRate\" must be a ratio such as \"30000/1001\"";
  const std::vector<Case> cases = {
      {"pixelAspect", "\"2/1\"", {2, 1}, ""},
      {"pixelAspect", "\"100/1\"", {100, 1}, ""},
      {"pixelAspect", "\"1/1000\"", {1, 1000}, ""},
      {"pixelAspect", "100", {100, 1}, ""},
      {"pixelAspect", "0.001", {1, 1000}, ""},
      {"pixelAspect", "\"99999999999/1\"", {}, aspectForm},
      {"pixelAspect", "\"2147483647/1\"", {}, aspectBounds},
      {"pixelAspect", "\"101/1\"", {}, aspectBounds},
      {"pixelAspect", "\"1/1001\"", {}, aspectBounds},
      {"pixelAspect", "\"0/1\"", {}, aspectBounds},
      {"pixelAspect", "\"1/0\"", {}, aspectBounds},
      {"pixelAspect", "100.5", {}, aspectBounds},
      {"pixelAspect", "0.0004", {}, aspectBounds},
      {"pixelAspect", "\"+2/1\"", {}, aspectForm},
      {"pixelAspect", "\"2/-1\"", {}, aspectForm},
      {"pixelAspect", "\" 2/1\"", {}, aspectForm},
      {"pixelAspect", "\"2 / 1\"", {}, aspectForm},
      {"pixelAspect", "\"2/1 \"", {}, aspectForm},
      {"pixelAspect", "\"2/1/1\"", {}, aspectForm},
      {"pixelAspect", "\"2\"", {}, aspectForm},
      {"pixelAspect", "\"/1\"", {}, aspectForm},
      {"frameRate", "\"30000/1001\"", {30000, 1001}, ""},
      {"frameRate", "\"1000/1\"", {1000, 1}, ""},
      {"frameRate", "\"1/100\"", {1, 100}, ""},
      {"frameRate", "\"+5/1\"", {}, rateForm},
      {"frameRate", "\" 1 / 1 \"", {}, rateForm},
      {"frameRate", "\"1/0\"", {}, rateBounds},
      {"frameRate", "\"1001/1\"", {}, rateBounds},
      {"frameRate", "\"1/101\"", {}, rateBounds},
      {"frameRate", "\"99999999999/1\"", {}, rateForm},
      {"frameRate", "0.001", {}, rateBounds},
  };
  for (const Case& c : cases) {
    const std::string text = "{\"composition\": {\"" + c.key + "\": " + c.value + "}}";
    SCOPED_TRACE(text);
    if (c.refusal.empty()) {
      const Scene s = parseScene(text, "shot.json", "/scenes");
      // The pixel aspect is held as ints, so it is widened to compare with the long ratio.
      const std::array<long, 2> got = c.key == "frameRate"
                                          ? s.frameRate
                                          : std::array<long, 2>{s.compPixelAspect[0], s.compPixelAspect[1]};
      EXPECT_EQ(got, c.ratio);
    } else {
      const std::string message = errorOf(text);
      // The value starts after {"composition": {" (18 characters), the key and then ": " plus one,
      // so for "pixelAspect" it is column 22 + 11 = 33.
      const std::string expected = "shot.json:1:" + std::to_string(22 + c.key.size()) + ": " + c.refusal;
      EXPECT_EQ(message.rfind(expected, 0), 0u) << message;
    }
  }
}

TEST(SceneFile, MissingFileIsNamed) {
  try {
    // The message starts with the path followed by ": cannot open".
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
  // Refused: empty or non-numeric text, a range running backwards, a zero step, a step without a
  // range, empty list items, a range with three ends, and a range too long to list.
  for (const std::string bad : {"", "a", "-3", "5-2", "1-5:0", "4:2", "1,,2", "1-2-3", "0-99999999"})
    EXPECT_THROW(parseFrames(bad), UsageError) << bad;
}

TEST(FrameRange, NumberedPaths) {
  // A run of # is replaced by the frame number padded with zeros to the run's width. A longer
  // number is written in full, and a path without # stays as it is.
  EXPECT_EQ(framePath("out/shot_####.png", 7), "out/shot_0007.png");
  EXPECT_EQ(framePath("out/shot_##.png", 1234), "out/shot_1234.png");
  EXPECT_EQ(framePath("out/f#.exr", 3), "out/f3.exr");
  EXPECT_EQ(framePath("still.png", 3), "still.png");
  EXPECT_TRUE(hasFramePlaceholder("a_#.png"));
  EXPECT_FALSE(hasFramePlaceholder("a.png"));
}

TEST(NearestName, SuggestsCloseNamesOnly) {
  const std::vector<std::string> names = {"Rotation X", "Rotation Y", "Depth", "Bevel Width"};
  // A small typing slip or a difference in case still finds the name, while an unrelated name gets
  // none.
  EXPECT_EQ(nearestName("Rotaton Y", names), "Rotation Y");
  EXPECT_EQ(nearestName("depth", names), "Depth");
  EXPECT_EQ(nearestName("Wobble", names), "");
  // A 15 MB name gives no suggestion.
  EXPECT_EQ(nearestName(std::string(15 << 20, 'R'), names), "");
  // Four extra letters are still suggested; six are too far.
  EXPECT_EQ(nearestName("Bevel Widthhhhh", names), "Bevel Width") << "as far as a suggestion may be";
  EXPECT_EQ(nearestName("Bevel Widthhhhhhh", names), "");
  EXPECT_EQ(shownName(std::string(80, 'a')), std::string(80, 'a'));
  // A name over 80 bytes is cut where a two-byte UTF-8 character would be split, after 59 bytes
  // rather than 60, and followed by its full size: 59 + 2 + 30 = 91 bytes.
  EXPECT_EQ(shownName(std::string(59, 'a') + "\xc3\xbc" + std::string(30, 'b')),
            std::string(59, 'a') + "... (91 bytes)")
      << "cut before a character, not inside it";
}

}  // namespace
}  // namespace stratova::cli
