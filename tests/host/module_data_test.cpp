#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "host/param_index.h"
#include "host/pipl.h"
#include "host/settings_reader.h"

namespace stratova {
namespace {

TEST(Pipl, ExactBytes) {
  // Hand-assembled: version 1, reserved 0, 12 properties of vendor "8BIM", codes stored reversed.
  std::vector<uint8_t> expected = {1, 0, 0, 0, 0, 0, 12, 0, 0, 0};
  auto code = [&](const char* c) {
    expected.insert(expected.end(), {uint8_t(c[3]), uint8_t(c[2]), uint8_t(c[1]), uint8_t(c[0])});
  };
  auto u32 = [&](uint32_t v) {
    expected.insert(expected.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
  };
  auto property = [&](const char* key, std::vector<uint8_t> data, size_t length) {
    code("8BIM");
    code(key);
    u32(0);
    u32(static_cast<uint32_t>(length));
    data.resize((length + 3) / 4 * 4, 0);
    expected.insert(expected.end(), data.begin(), data.end());
  };
  auto text = [](const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); };
  property("kind", text("TKFe"), 4);
  property("name", text("\x08Stratova"), 12);
  property("catg", text("\x08Generate"), 12);
  property("8664", text("EffectMain"), 12);
  property("ePVR", {2, 0, 0, 0}, 4);
  property("eSVR", {13, 0, 28, 0}, 4);
  property("eVER", {0x01, 0x00, 0x08, 0x00}, 4);
  property("eINF", {0, 0}, 2);
  property("eGLO", {0x04, 0x00, 0x00, 0x02}, 4);
  property("eGL2", {0x02, 0x00, 0x00, 0x08}, 4);
  property("eMNA", text(std::string("\x0e") + "Fjord_Stratova"), 16);
  property("aeFL", {8, 0, 0, 0}, 4);
  EXPECT_EQ(buildPiplBytes(), expected);
}

// The conversions a render applies to the host's parameter values.
TEST(SettingsReader, ConvertsTheHostsValues) {
  std::vector<PF_ParamDef> defs(PARAM_COUNT);
  std::memset(defs.data(), 0, defs.size() * sizeof(PF_ParamDef));
  std::vector<PF_ParamDef*> params;
  for (PF_ParamDef& d : defs) params.push_back(&d);
  defs[PARAM_SCALE_X].u.fs_d.value = 250.0;
  defs[PARAM_ROTATION_X].u.ad.value = -5898240;
  defs[PARAM_SLICE_COUNT].u.fs_d.value = 12.5;
  defs[PARAM_SLICE_MODE].u.pd.value = 2;
  defs[PARAM_POSITION_Y].u.fs_d.value = 0.1;  // narrowed once to float
  defs[PARAM_BEVEL_BOTTOM].u.bd.value = 7;
  defs[PARAM_SIDE_BRIGHTNESS].u.fs_d.value = 70.0;
  defs[PARAM_DEPTH].u.fs_d.value = -3.0;  // taken as it comes, no clamping
  const RenderSettings s = readRenderSettings(params.data());
  EXPECT_EQ(s.scaleX, 2.5f);
  EXPECT_EQ(s.rotationX, -90.0f);
  EXPECT_EQ(s.sliceCount, 12.5f);
  EXPECT_EQ(s.sliceMode, 2);
  EXPECT_EQ(s.positionY, 0.1f);
  EXPECT_TRUE(s.bevelBottom);
  EXPECT_FALSE(s.flipExtrude);
  EXPECT_EQ(s.sideBrightness, 70.0f * 0.01f);
  EXPECT_EQ(s.depth, -3.0f);
}

uint32_t bitsOf(float f) {
  uint32_t u;
  std::memcpy(&u, &f, sizeof u);
  return u;
}

// Percentages become fractions as float(value) * 0.01f: values where another order of operations (the
// product in double, or a division by 100) gives another float.
TEST(SettingsReader, PercentConversionsRoundAsTheRenderDoes) {
  std::vector<PF_ParamDef> defs(PARAM_COUNT);
  std::memset(defs.data(), 0, defs.size() * sizeof(PF_ParamDef));
  std::vector<PF_ParamDef*> params;
  for (PF_ParamDef& d : defs) params.push_back(&d);
  defs[PARAM_BEVEL_WIDTH].u.fs_d.value = 2.5;
  defs[PARAM_SIDE_BRIGHTNESS].u.fs_d.value = 0.7;
  defs[PARAM_OPACITY].u.fs_d.value = 99.9;
  const RenderSettings s = readRenderSettings(params.data());
  EXPECT_EQ(bitsOf(s.bevelWidth), 0x3CCCCCCCu);
  EXPECT_EQ(bitsOf(s.sideBrightness), 0x3BE56041u);
  EXPECT_EQ(bitsOf(s.opacity), 0x3F7FBE77u);
}

// The default camera stands back from the centre so that a 60-degree view spans the composition's width.
TEST(DefaultCamera, DistanceForAThousandPixelWideComposition) {
  const CameraBasis camera = defaultCamera(1000, 600);
  EXPECT_EQ(camera.camPos.x, 500.0f);
  EXPECT_EQ(camera.camPos.y, 300.0f);
  EXPECT_EQ(bitsOf(camera.camPos.z), 0xC45881A1u);
}

}  // namespace
}  // namespace stratova
