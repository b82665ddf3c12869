/*
 * Tests the Control Null button against a simulated host in a 1920 by 1080 composition. One click
 * should create a 3D null named "Stratova Control" and link the nine transform parameters to it by
 * expressions, inside one undo group. The tests check the host's suite log, the expression text,
 * the values the linked parameters evaluate to, and the undo history. Injected faults check what a
 * click leaves behind when a suite, reference, layer or stream is unavailable.
 */
#include "host/control_null.h"

#include <gtest/gtest.h>

#include <map>

#include "hostsim/param_values.h"
#include "tests/hostsim/host_fixture.h"

namespace stratova::testing {
namespace {

class ControlNull : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    // An HD composition of its own, so the position expressions' half-width and half-height
    // offsets are 960 and 540.
    hd = &host->project().addComposition("HD", 1920, 1080);
    hostsim::Layer& layer = host->project().addFootageLayer(*hd, *logo);
    effect = &setUpEffectIn(layer);
  }
  hostsim::EffectInstance& setUpEffectIn(hostsim::Layer& layer) {
    EXPECT_EQ(host->globalSetup().err, PF_Err_NONE);
    return host->applyEffect(layer);
  }
  // Adds the comparison's bool as 0 or 1, counting only null layers with that name.
  int nullsNamed(const std::string& name) const {
    int n = 0;
    for (const auto& layer : hd->layers) n += layer->name == name && layer->kind == hostsim::LayerKind::Null;
    return n;
  }
  // Evaluates the parameter's stream at time 0, so an expression linked to the null is followed;
  // the tests move the null and read the new values.
  double value(int index) const { return hostsim::streamValueOf(*effect, index, false, 0.0); }

  hostsim::Composition* hd = nullptr;
  hostsim::EffectInstance* effect = nullptr;
};

TEST_F(ControlNull, OneClickLinksTheNineTransformControls) {
  host->clearSuiteLog();
  ASSERT_EQ(host->clickButton(*effect, PARAM_CONTROL_NULL), PF_Err_NONE);
  const std::vector<std::string> log = host->suiteLog();
  // Only the first six acquisitions are compared, the suites the click opens before it starts its
  // work.
  ASSERT_GE(log.size(), 6u);
  EXPECT_EQ(
      std::vector<std::string>(log.begin(), log.begin() + 6),
      (std::vector<std::string>{"+AEGP PF Interface Suite 1", "+AEGP Layer Suite 15", "+AEGP Comp Suite 25",
                                "+AEGP Stream Suite 11", "+AEGP Effect Suite 4", "+AEGP Utility Suite 13"}))
      << "the null's suites, at the versions it needs (Comp 25 and Effect 4, not the queries' 26 and 5)";
  ASSERT_EQ(nullsNamed("Stratova Control"), 1);
  hostsim::Layer& null = *hd->layerByName("Stratova Control");
  EXPECT_TRUE(null.is3D);
  // What the host received, byte for byte.
  const std::map<int, std::string> expected = {
      {PARAM_POSITION_X, "thisComp.layer(\"Stratova Control\").transform.position[0]-thisComp.width/2"},
      {PARAM_POSITION_Y, "thisComp.layer(\"Stratova Control\").transform.position[1]-thisComp.height/2"},
      {PARAM_POSITION_Z, "thisComp.layer(\"Stratova Control\").transform.position[2]"},
      {PARAM_ROTATION_X, "thisComp.layer(\"Stratova Control\").transform.xRotation"},
      {PARAM_ROTATION_Y, "thisComp.layer(\"Stratova Control\").transform.yRotation"},
      {PARAM_ROTATION_Z, "thisComp.layer(\"Stratova Control\").transform.zRotation"},
      {PARAM_SCALE_X, "thisComp.layer(\"Stratova Control\").transform.scale[0]"},
      {PARAM_SCALE_Y, "thisComp.layer(\"Stratova Control\").transform.scale[1]"},
      {PARAM_SCALE_Z, "thisComp.layer(\"Stratova Control\").transform.scale[2]"},
  };
  // Exactly nine expressions, so no parameter beyond the nine transform controls is linked.
  ASSERT_EQ(effect->expressions().size(), expected.size());
  for (const auto& [index, text] : expected) {
    const hostsim::ParamExpression& e = effect->expressions().at(index);
    EXPECT_EQ(e.text, text) << index;
    EXPECT_TRUE(e.enabled) << index;
  }
  // The null at the composition centre, unrotated, at 100 %: the controls' defaults.
  for (int i : {PARAM_POSITION_X, PARAM_POSITION_Y, PARAM_POSITION_Z, PARAM_ROTATION_X, PARAM_ROTATION_Y,
                PARAM_ROTATION_Z})
    EXPECT_EQ(value(i), 0.0) << i;
  for (int i : {PARAM_SCALE_X, PARAM_SCALE_Y, PARAM_SCALE_Z}) EXPECT_EQ(value(i), 100.0) << i;

  // Position X reads 1060 − 960 = 100 and Y reads 490 − 540 = −50; Z passes through unchanged.
  null.transform.position = {1060, 490, -200};
  null.transform.rotation = {0, 35, 0};
  EXPECT_EQ(value(PARAM_POSITION_X), 100.0);
  EXPECT_EQ(value(PARAM_POSITION_Y), -50.0);
  EXPECT_EQ(value(PARAM_POSITION_Z), -200.0);
  EXPECT_EQ(value(PARAM_ROTATION_Y), 35.0);

  // The whole click is a single named undo entry, and its group is closed afterwards.
  ASSERT_EQ(host->undoHistory().size(), 1u);
  EXPECT_EQ(host->undoHistory()[0].name, "Stratova: Create Control Null");
  EXPECT_EQ(host->openUndoGroups(), 0);
}

// Each click makes its own undo entry, and undo removes them last first.
TEST_F(ControlNull, TwoClicksMakeTwoNullsAndOneUndoRemovesAClick) {
  host->clickButton(*effect, PARAM_CONTROL_NULL);
  host->clickButton(*effect, PARAM_CONTROL_NULL);
  EXPECT_EQ(nullsNamed("Stratova Control"), 2);
  ASSERT_TRUE(host->undo());
  EXPECT_EQ(nullsNamed("Stratova Control"), 1);
  EXPECT_EQ(effect->expressions().size(), 9u) << "the first click's expressions remain";
  ASSERT_TRUE(host->undo());
  EXPECT_EQ(nullsNamed("Stratova Control"), 0);
  EXPECT_TRUE(effect->expressions().empty()) << "one undo removes the null and its expressions together";
}

TEST_F(ControlNull, OtherButtonsAndPremiereChangeNothing) {
  // A click on a parameter other than the Control Null button returns no error and changes
  // nothing.
  EXPECT_EQ(host->clickButton(*effect, PARAM_DEPTH), PF_Err_NONE);
  host->setApplication(PF_APPL_ID_PREMIERE);
  EXPECT_EQ(host->clickButton(*effect, PARAM_CONTROL_NULL), PF_Err_NONE);
  EXPECT_EQ(nullsNamed("Stratova Control"), 0);
  EXPECT_TRUE(host->undoHistory().empty());
}

// The missing Utility suite makes the click fail with PF_Err_BAD_CALLBACK_PARAM before a null is
// made or an undo group opened.
TEST_F(ControlNull, MissingSuiteIsReportedBeforeAnythingChanges) {
  host->faults().missingSuites.insert(kAEGPUtilitySuite);
  EXPECT_EQ(host->clickButton(*effect, PARAM_CONTROL_NULL), PF_Err_BAD_CALLBACK_PARAM);
  EXPECT_EQ(nullsNamed("Stratova Control"), 0);
  EXPECT_TRUE(host->undoHistory().empty()) << "no undo group was opened";
}

// The null is still created but nothing can be linked; the undo group is still closed and
// recorded.
TEST_F(ControlNull, WithoutAnEffectReferenceTheGroupStillCloses) {
  host->faults().noEffectRef = true;
  EXPECT_EQ(host->clickButton(*effect, PARAM_CONTROL_NULL), PF_Err_NONE);
  EXPECT_EQ(nullsNamed("Stratova Control"), 1);
  EXPECT_TRUE(effect->expressions().empty());
  EXPECT_EQ(host->openUndoGroups(), 0);
  EXPECT_EQ(host->undoHistory().size(), 1u);
}

// Null creation fails, yet expressions are set on every parameter except the one whose stream the
// host refuses.
TEST_F(ControlNull, PartialFailuresLinkWhatTheyCan) {
  host->faults().noNullCreation = true;
  host->faults().refuseEffectStreams = {PARAM_ROTATION_Y};
  EXPECT_EQ(host->clickButton(*effect, PARAM_CONTROL_NULL), PF_Err_NONE);
  EXPECT_EQ(nullsNamed("Stratova Control"), 0);
  EXPECT_EQ(effect->expressions().size(), 8u) << "every row but the one whose stream could not be opened";
  EXPECT_EQ(effect->expressions().count(PARAM_ROTATION_Y), 0u);
}

// Neither a missing effect layer nor a missing composition is reported as an error, and neither
// leaves an undo entry or a null.
TEST_F(ControlNull, NoLayerOrCompositionOpensNoGroup) {
  host->faults().noEffectLayer = true;
  EXPECT_EQ(host->clickButton(*effect, PARAM_CONTROL_NULL), PF_Err_NONE);
  host->faults().noEffectLayer = false;
  host->faults().noParentComp = true;
  EXPECT_EQ(host->clickButton(*effect, PARAM_CONTROL_NULL), PF_Err_NONE);
  EXPECT_TRUE(host->undoHistory().empty());
  EXPECT_EQ(nullsNamed("Stratova Control"), 0);
}

// Each byte becomes one UTF-16 unit, and a terminating 0 is appended.
TEST(ControlNullText, WidensByteByByte) {
  const std::vector<A_UTF16Char> wide = widenAscii("a\"Z");
  EXPECT_EQ(wide, (std::vector<A_UTF16Char>{'a', '"', 'Z', 0}));
}

}  // namespace
}  // namespace stratova::testing
