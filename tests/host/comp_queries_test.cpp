/*
 * Tests the composition queries `queryCompCamera` and `querySourceLayerSize` against a simulated
 * host. The fixture puts an effect on a footage layer of the fixture's composition (96 by 54 in
 * these tests) and runs each query inside a command whose input data the host builds for that
 * effect. The tests build cameras, parents, footage and faults in the project, then compare the
 * queries' answers with the host's own matrices and sizes. The last test renders through the
 * plugin and through the core directly, with the same answers, and requires identical images.
 */
#include "host/comp_queries.h"

#include <gtest/gtest.h>

#include "host/plugin_state.h"
#include "tests/hostsim/host_fixture.h"

namespace stratova::testing {
namespace {

// Starts from "not found" and a zero size, so a test sees exactly which outputs a query wrote.
struct CameraAnswer {
  bool found = false;
  CameraBasis camera;
  int32_t compW = 0, compH = 0;
};

class CompQueries : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    effectLayer = &host->project().addFootageLayer(*comp, *logo);
    effect = &setUpEffectOn(*effectLayer);
  }
  // Global setup must succeed before an effect is applied; EXPECT rather than ASSERT lets the
  // fixture still return an instance.
  hostsim::EffectInstance& setUpEffectOn(hostsim::Layer& layer) {
    EXPECT_EQ(host->globalSetup().err, PF_Err_NONE);
    // A plugin id of 0 makes both queries answer nothing without touching the host, as
    // PremiereAndMissingPluginIdAnswerNothing shows, so it is set before any query runs.
    setPluginId(
        host->issuedPluginId());  // this test calls the queries linked into it, not the loaded module's
    return host->applyEffect(layer);
  }
  // `compTime` goes into the command's input data, which is how the host picks the camera active
  // at that time. Fields the query does not write keep their defaults.
  CameraAnswer askCamera(double compTime = 0) {
    CameraAnswer a;
    host->withCommandInData(*effect, {compTime}, [&](PF_InData* in) {
      a.found = queryCompCamera(in, a.camera.camPos, a.camera.vFwd, a.camera.vRight, a.camera.vUp,
                                a.camera.hFov, a.compW, a.compH);
    });
    return a;
  }
  bool askLayerSize(float& w, float& h) {
    bool ok = false;
    host->withCommandInData(*effect, {}, [&](PF_InData* in) { ok = querySourceLayerSize(in, w, h); });
    return ok;
  }
  void TearDown() override {
    // Put back to 0 so no later test inherits this test's id.
    setPluginId(0);
    HostTest::TearDown();
  }

  hostsim::Layer* effectLayer = nullptr;
  hostsim::EffectInstance* effect = nullptr;
};

// The host's effect camera is chosen over "top", which has a different position, so the answer can
// only come from `effectCameraId`. The axes are the first three rows of the camera's
// layer-to-world matrix.
TEST_F(CompQueries, EffectCameraComesFirst) {
  hostsim::Layer& side = host->project().addCameraLayer(*comp, "side", {500, 27, -300}, {48, 27, 0}, 200);
  host->project().addCameraLayer(*comp, "top", {48, 27, -500}, {48, 27, 0}, 300);
  comp->effectCameraId = side.id;
  const CameraAnswer a = askCamera();
  ASSERT_TRUE(a.found);
  const A_Matrix4 m = host->project().layerToWorld(side);
  EXPECT_EQ(a.camera.vRight, matrixRow(m, 0));
  EXPECT_EQ(a.camera.vUp, matrixRow(m, 1));
  EXPECT_EQ(a.camera.vFwd, matrixRow(m, 2));
  EXPECT_EQ(a.camera.camPos, (Vec3{500, 27, -300}));
  EXPECT_EQ(a.camera.hFov, fieldOfViewForZoom(200.0f, 96));
  EXPECT_EQ(a.compW, 96);
  EXPECT_EQ(a.compH, 54);
}

// With the host reporting no camera, the query searches itself. Layers added later sit higher, so
// "off" is topmost but its video is off; "chosen" is next and wins over "lower".
TEST_F(CompQueries, TopmostActiveCameraWhenTheHostReportsNone) {
  host->faults().noEffectCamera = true;
  hostsim::Layer& lower = host->project().addCameraLayer(*comp, "lower", {0, 0, -100}, {48, 27, 0}, 100);
  hostsim::Layer& chosen = host->project().addCameraLayer(*comp, "chosen", {48, 27, -400}, {48, 27, 0}, 150);
  hostsim::Layer& off = host->project().addCameraLayer(*comp, "off", {10, 10, -10}, {48, 27, 0}, 100);
  off.videoActive = false;
  lower.videoActive = true;
  const CameraAnswer a = askCamera();
  ASSERT_TRUE(a.found);
  EXPECT_EQ(a.camera.camPos, (Vec3{48, 27, -400})) << "the camera below the switched-off one";
  EXPECT_EQ(a.camera.hFov, fieldOfViewForZoom(150.0f, 96));
  (void)chosen;
}

// The host reports the topmost camera whose video is on and which is present at the frame's time.
TEST_F(CompQueries, TheHostsCameraIsTheOneActiveAtTheFramesTime) {
  // At 0.5 only "late" is absent. At 1.5 "early" has ended and "late" has not begun, so "lower"
  // answers. At 2.0 the in point counts as present.
  host->project().addCameraLayer(*comp, "lower", {0, 0, -100}, {48, 27, 0}, 100);
  hostsim::Layer& early = host->project().addCameraLayer(*comp, "early", {48, 27, -400}, {48, 27, 0}, 150);
  early.outPoint = 1.0;
  hostsim::Layer& late = host->project().addCameraLayer(*comp, "late", {20, 27, -300}, {48, 27, 0}, 150);
  late.inPoint = 2.0;
  EXPECT_EQ(askCamera(0.5).camera.camPos, (Vec3{48, 27, -400}));
  EXPECT_EQ(askCamera(1.5).camera.camPos, (Vec3{0, 0, -100})) << "after the early camera's out point";
  EXPECT_EQ(askCamera(2.0).camera.camPos, (Vec3{20, 27, -300})) << "from the late camera's in point";
}

// With no camera the query still fills in the composition size; the preset field of view shows the
// camera outputs are not written.
TEST_F(CompQueries, NoCameraReportsTheCompositionSize) {
  CameraAnswer a;
  a.camera.hFov = 0.5f;
  host->withCommandInData(*effect, {}, [&](PF_InData* in) {
    a.found = queryCompCamera(in, a.camera.camPos, a.camera.vFwd, a.camera.vRight, a.camera.vUp,
                              a.camera.hFov, a.compW, a.compH);
  });
  EXPECT_FALSE(a.found);
  EXPECT_EQ(a.compW, 96);
  EXPECT_EQ(a.compH, 54);
  EXPECT_EQ(a.camera.hFov, 0.5f) << "left as the caller had it";
}

TEST_F(CompQueries, ZoomGivesTheFieldOfView) {
  // A second composition replaces the fixture's effect, so later asks use this 1280 by 720 layer.
  // Zoom 1000 gives 1.1386265, which equals 2·atan(640/1000) radians.
  hostsim::Composition& hd = host->project().addComposition("720p", 1280, 720);
  hostsim::Layer& layer = host->project().addFootageLayer(hd, *logo);
  effect = &host->applyEffect(layer);
  hostsim::Layer& camera = host->project().addCameraLayer(hd, "cam", {640, 360, -1000}, {640, 360, 0}, 1000);
  CameraAnswer a = askCamera();
  ASSERT_TRUE(a.found);
  EXPECT_EQ(a.compW, 1280);
  EXPECT_EQ(a.compH, 720);
  EXPECT_EQ(a.camera.hFov, 1.1386265f);

  camera.camera.zoom = 0.001;
  a = askCamera();
  EXPECT_TRUE(a.found);
  EXPECT_EQ(a.camera.hFov, 1.0471976f) << "a zoom of 0.001 or less leaves 60 degrees";

  // The expression value 1000 overrides the stored zoom of 0.001, bringing back the field of view
  // of zoom 1000.
  camera.camera.zoomExpressionValue = 1000.0;  // an expression on the zoom is honoured
  EXPECT_EQ(askCamera().camera.hFov, 1.1386265f);
}

// The rig scales by 200 %, so every axis comes back with length 2. The local translation (24,
// 13.5, -200), in the matrix's last row, doubles to (48, 27, -400).
TEST_F(CompQueries, ParentedCameraAxesAreDeliveredUnnormalised) {
  hostsim::Layer& rig = host->project().addNullLayer(*comp, "rig");
  rig.transform.position = {0, 0, 0};
  rig.transform.scale = {200, 200, 200};
  A_Matrix4 local{};
  local.mat[0][0] = 1, local.mat[1][1] = 1, local.mat[2][2] = 1;
  local.mat[3][0] = 24, local.mat[3][1] = 13.5, local.mat[3][2] = -200, local.mat[3][3] = 1;
  hostsim::Layer& camera = host->project().addCameraLayer(*comp, "cam", local, 100);
  camera.parent = &rig;
  const CameraAnswer a = askCamera();
  ASSERT_TRUE(a.found);
  EXPECT_EQ(a.camera.vRight, (Vec3{2, 0, 0}));
  EXPECT_EQ(a.camera.vUp, (Vec3{0, 2, 0}));
  EXPECT_EQ(a.camera.vFwd, (Vec3{0, 0, 2}));
  EXPECT_EQ(a.camera.camPos, (Vec3{48, 27, -400}));
}

TEST_F(CompQueries, PremiereAndMissingPluginIdAnswerNothing) {
  host->project().addCameraLayer(*comp, "cam", {48, 27, -100}, {48, 27, 0}, 100);
  // Counted before Premiere is selected, so the final check covers both the Premiere ask and the
  // zero-id ask.
  const int before = host->acquireCount(kAEGPPFInterfaceSuite);
  host->setApplication(PF_APPL_ID_PREMIERE);
  CameraAnswer a = askCamera();
  EXPECT_FALSE(a.found);
  EXPECT_EQ(a.compW, 1920);
  EXPECT_EQ(a.compH, 1080);
  // Preset to 5 so the check shows that in Premiere the query writes zeros.
  float w = 5, h = 5;
  EXPECT_FALSE(askLayerSize(w, h));
  EXPECT_EQ(w, 0.0f);
  EXPECT_EQ(h, 0.0f);

  host->setApplication(PF_APPL_ID_AE);
  setPluginId(0);
  EXPECT_FALSE(askCamera().found);
  EXPECT_FALSE(askLayerSize(w, h));
  EXPECT_EQ(host->acquireCount(kAEGPPFInterfaceSuite), before) << "the host is not touched";
}

// The effect's own layer measures 40 by 30. Footage 960 wide with a pixel aspect of 2/1 gives
// 1920.
TEST_F(CompQueries, SourceLayerSize) {
  float w = 0, h = 0;
  effect->sourceLayer = PF_LayerDefault_NONE;
  ASSERT_TRUE(askLayerSize(w, h));
  EXPECT_EQ(w, 40.0f) << "no layer chosen: the effect's own layer";
  EXPECT_EQ(h, 30.0f);

  hostsim::Item& anamorphic =
      host->project().addFootage("anamorphic", hostsim::SourcePixels::transparent(960, 1080), A_Ratio{2, 1});
  hostsim::Layer& wide = host->project().addFootageLayer(*comp, anamorphic);
  effect->sourceLayer = wide.id;
  ASSERT_TRUE(askLayerSize(w, h));
  EXPECT_EQ(w, 1920.0f);
  EXPECT_EQ(h, 1080.0f);

  // With the ratio {3, 0} the width stays at the stored 960.
  anamorphic.pixelAspect = {3, 0};
  ASSERT_TRUE(askLayerSize(w, h));
  EXPECT_EQ(w, 960.0f) << "a zero denominator counts as 1";

  hostsim::Layer& null = host->project().addNullLayer(*comp, "null");
  effect->sourceLayer = null.id;
  EXPECT_FALSE(askLayerSize(w, h)) << "a layer without a source item";
}

// The PF interface suite is acquired first and released last. The others are released in the order
// the log lists. The layer size query adds the Effect suite, released just before the PF interface
// suite.
TEST_F(CompQueries, SuitesAreAcquiredAndReleasedInTheirOrder) {
  host->clearSuiteLog();
  askCamera();
  EXPECT_EQ(host->suiteLog(),
            (std::vector<std::string>{"+AEGP PF Interface Suite 1", "+AEGP Layer Suite 15",
                                      "+AEGP Stream Suite 11", "+AEGP Comp Suite 26", "+AEGP Item Suite 14",
                                      "-AEGP Layer Suite 15", "-AEGP Stream Suite 11", "-AEGP Comp Suite 26",
                                      "-AEGP Item Suite 14", "-AEGP PF Interface Suite 1"}));
  host->clearSuiteLog();
  float w = 0, h = 0;
  askLayerSize(w, h);
  EXPECT_EQ(host->suiteLog(),
            (std::vector<std::string>{"+AEGP PF Interface Suite 1", "+AEGP Effect Suite 5",
                                      "+AEGP Stream Suite 11", "+AEGP Layer Suite 15", "+AEGP Comp Suite 26",
                                      "+AEGP Item Suite 14", "-AEGP Stream Suite 11", "-AEGP Layer Suite 15",
                                      "-AEGP Comp Suite 26", "-AEGP Item Suite 14", "-AEGP Effect Suite 5",
                                      "-AEGP PF Interface Suite 1"}));
}

// The check for an opaque pixel keeps the comparison from passing on two empty images. The direct
// render gets the answers the queries should give: the camera position is the matrix's translation
// row, and the layer is the effect's own 40 by 30 layer.
TEST_F(CompQueries, RenderThroughASideCameraMatchesTheCore) {
  hostsim::Layer& side = host->project().addCameraLayer(*comp, "side", {150, 10, -120}, {48, 27, 0}, 80);
  effect->setSlider(PARAM_DEPTH, 60.0);
  const hostsim::RenderResult result = host->render(*effect);
  ASSERT_EQ(result.err, PF_Err_NONE);
  EXPECT_TRUE(anyOpaquePixel(result.output));

  FixedFrameHost answers;
  answers.cameraFound = true;
  const A_Matrix4 m = host->project().layerToWorld(side);
  answers.camera.vRight = matrixRow(m, 0);
  answers.camera.vUp = matrixRow(m, 1);
  answers.camera.vFwd = matrixRow(m, 2);
  answers.camera.camPos = matrixRow(m, 3);
  answers.camera.hFov = fieldOfViewForZoom(80.0f, 96);
  answers.compW = 96;
  answers.compH = 54;
  answers.layerSizeKnown = true;
  answers.layerW = 40;
  answers.layerH = 30;
  RenderSettings settings;
  settings.depth = 60.0f;
  const hostsim::HostImage input = hostsim::HostImage::fromSource(logo->pixels, host->project().depth);
  expectSameImage(result.output, renderDirect(input, nullptr, settings, answers));
}

}  // namespace
}  // namespace stratova::testing
