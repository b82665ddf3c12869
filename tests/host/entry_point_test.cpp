/*
 * Tests the module's command entry point through the fixture's simulated host. Each test picks the
 * application or injects faults through host->faults(), sends a command, then checks the returned
 * error and what the host recorded: suite acquisitions, registered names and declared parameters.
 * The application and any faults must be set before the call they are meant to affect. Tests that
 * need parameters go through setUpEffect, or through globalSetup followed by applyEffect, since
 * the controls are declared when an effect is applied.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "host/controls.h"
#include "host/effect_identity.h"
#include "tests/hostsim/host_fixture.h"

namespace stratova::testing {
namespace {

using EntryPoint = HostTest;

TEST_F(EntryPoint, UnhandledCommandsReturnZero) {
  // Each command the module does not handle must still answer PF_Err_NONE rather than an error.
  for (PF_Cmd cmd : {2, 5, 6, 7, 8, 9, 10, 12, 14, 15, 40, 1000})
    EXPECT_EQ(host->sendCommand(cmd), PF_Err_NONE) << "command " << cmd;
  // None of these commands may acquire the utility suite.
  EXPECT_EQ(host->acquireCount(kAEGPUtilitySuite), 0) << "they touch nothing";
}

TEST_F(EntryPoint, AboutMessage) {
  std::string message;
  EXPECT_EQ(host->about(message), PF_Err_NONE);
  EXPECT_EQ(message, "Stratova v1.0\rPlace a layer in 3D space with camera support.");

  // Outside After Effects the About call still succeeds but leaves the message empty.
  host->setApplication(PF_APPL_ID_PREMIERE);
  EXPECT_EQ(host->about(message), PF_Err_NONE);
  EXPECT_EQ(message, "") << "Premiere Pro gets no message";

  host->setApplication(PF_APPL_ID_AE);
  // With the ANSI suite withheld, the About command fails with the bad-callback error and writes
  // no text.
  host->faults().missingSuites.insert(kPFANSISuite);
  EXPECT_EQ(host->about(message), PF_Err_BAD_CALLBACK_PARAM);
  EXPECT_EQ(message, "");
}

TEST_F(EntryPoint, GlobalSetupReportsVersionFlagsAndRegisters) {
  const hostsim::GlobalSetupResult result = host->globalSetup();
  EXPECT_EQ(result.err, PF_Err_NONE);
  EXPECT_EQ(result.version, 0x80001u);
  EXPECT_EQ(result.outFlags, 0x2000004);
  EXPECT_EQ(result.outFlags2, 0x8000002);
  ASSERT_EQ(host->registeredNames().size(), 1u);
  EXPECT_EQ(host->registeredNames()[0], "Stratova");
}

TEST_F(EntryPoint, GlobalSetupInPremiereDoesNotRegister) {
  host->setApplication(PF_APPL_ID_PREMIERE);
  const hostsim::GlobalSetupResult result = host->globalSetup();
  EXPECT_EQ(result.version, 0x80001u);
  EXPECT_EQ(result.outFlags, 0x2000004);
  EXPECT_EQ(result.outFlags2, 0x8000002);
  EXPECT_TRUE(host->registeredNames().empty());
  EXPECT_EQ(host->acquireCount(kAEGPUtilitySuite), 0);
}

TEST_F(EntryPoint, GlobalSetupToleratesAMissingUtilitySuite) {
  // Without the utility suite, setup still succeeds and only the name registration is skipped.
  host->faults().missingSuites.insert(kAEGPUtilitySuite);
  EXPECT_EQ(host->globalSetup().err, PF_Err_NONE);
  EXPECT_TRUE(host->registeredNames().empty());
}

TEST_F(EntryPoint, DeclaresTheThirtyThreeControls) {
  hostsim::EffectInstance& effect = setUpEffect();
  const auto& params = effect.params();
  // There are 34 entries for thirty-three controls because entry 0 is the input layer the host
  // supplies.
  ASSERT_EQ(params.size(), 34u);
  for (const ControlSpec& control : controlTable()) {
    const PF_ParamDef& p = params[control.index];
    SCOPED_TRACE(control.name);
    EXPECT_EQ(p.uu.id, control.index);
    EXPECT_EQ(p.param_type, control.type);
    EXPECT_STREQ(p.name, control.name);
    // Byte 31 must be the terminator, so even the longest name stays within the 32-byte name
    // field.
    EXPECT_EQ(p.name[31], '\0');
  }
  const PF_ParamDef& scaleX = params[PARAM_SCALE_X];
  EXPECT_EQ(scaleX.u.fs_d.value, 100.0);
  EXPECT_EQ(scaleX.u.fs_d.dephault, 100.0f);
  EXPECT_EQ(scaleX.u.fs_d.valid_min, 1.0f);
  EXPECT_EQ(scaleX.u.fs_d.valid_max, 1000.0f);
  EXPECT_EQ(scaleX.u.fs_d.slider_min, 1.0f);
  EXPECT_EQ(scaleX.u.fs_d.slider_max, 200.0f);
  EXPECT_EQ(scaleX.u.fs_d.precision, 1);
  EXPECT_EQ(scaleX.u.fs_d.display_flags, PF_ValueDisplayFlag_PERCENT);
  EXPECT_EQ(scaleX.u.fs_d.curve_tolerance, 0.05f);
  EXPECT_EQ(params[PARAM_DEPTH].u.fs_d.display_flags, PF_ValueDisplayFlag_NONE);
  EXPECT_EQ(params[PARAM_SLICE_COUNT].u.fs_d.precision, 0);
  EXPECT_EQ(params[PARAM_SLICE_COUNT].u.fs_d.slider_max, 128.0f);
  EXPECT_EQ(params[PARAM_TILT_DIRECTION].u.ad.value, 0x2D0000);
  EXPECT_EQ(params[PARAM_TILT_DIRECTION].u.ad.dephault, 0x2D0000);
  EXPECT_EQ(params[PARAM_SLICE_MODE].u.pd.value, 1);
  EXPECT_EQ(params[PARAM_SLICE_MODE].u.pd.num_choices, 2);
  EXPECT_STREQ(params[PARAM_SLICE_MODE].u.pd.u.namesptr,
               "Keep Density (vary count)|Keep Count (vary density)");
  EXPECT_STREQ(params[PARAM_FLIP_EXTRUDE].u.bd.u.nameptr, "");
  EXPECT_EQ(params[PARAM_CONTROL_NULL].flags, PF_ParamFlag_SUPERVISE);
  EXPECT_STREQ(params[PARAM_CONTROL_NULL].u.button_d.u.namesptr, "Create Null");
  EXPECT_EQ(params[PARAM_SOURCE_LAYER].u.ld.dephault, PF_LayerDefault_MYSELF);
  EXPECT_STREQ(params[PARAM_TRANSFORM_END].name, "");
  EXPECT_STREQ(params[PARAM_SHADING_START].name, "Shading & Output");
}

TEST_F(EntryPoint, RefusedControlStopsTheDeclaration) {
  host->globalSetup();
  // Refusing the control at PARAM_BACK_SCALE must stop the declaration there. The host then keeps
  // only indices 0 to PARAM_BACK_SCALE - 1, so the count equals PARAM_BACK_SCALE, and the host's
  // own error must come back.
  host->faults().refuseParamAt = PARAM_BACK_SCALE;
  host->faults().refuseParamError = PF_Err_OUT_OF_MEMORY;
  hostsim::Layer& layer = host->project().addFootageLayer(*comp, *logo);
  PF_Err err = PF_Err_NONE;
  hostsim::EffectInstance& effect = host->applyEffect(layer, &err);
  EXPECT_EQ(err, PF_Err_OUT_OF_MEMORY) << "the host's error comes back unchanged";
  EXPECT_EQ(effect.params().size(), static_cast<size_t>(PARAM_BACK_SCALE))
      << "nothing after the refused control";
}

TEST_F(EntryPoint, GlobalSetdownBeforeAnyRender) {
  // Setdown must succeed with no setup or render before it, and setup must still work afterwards.
  EXPECT_EQ(host->globalSetdown(), PF_Err_NONE);
  EXPECT_EQ(host->globalSetup().err, PF_Err_NONE);
  EXPECT_EQ(host->globalSetdown(), PF_Err_NONE);
}

TEST_F(EntryPoint, MissingRecordsAreRefused) {
  // A bare RENDER has no parameter or output records and must be refused, while USER_CHANGED_PARAM
  // with a null extra pointer is accepted.
  EXPECT_EQ(host->sendCommand(PF_Cmd_RENDER), PF_Err_BAD_CALLBACK_PARAM)
      << "a render without parameters or output";
  hostsim::EffectInstance& effect = setUpEffect();
  EXPECT_EQ(host->sendCommand(PF_Cmd_USER_CHANGED_PARAM, &effect, nullptr), PF_Err_NONE);
}

}  // namespace
}  // namespace stratova::testing
