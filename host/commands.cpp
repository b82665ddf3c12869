/*
 * Handles the host's commands: the about text, global setup and setdown, parameter declaration,
 * rendering and the control-null button. renderCommand checks out the Source Layer for the current
 * time and builds FrameInputs from the settings, input, source and output images. It hands them to
 * renderFrame, and a scope guard checks the layer back in on every exit. Under Premiere, the about
 * text and the AEGP registration are skipped.
 */
#include "host/commands.h"

#include <cstdio>

#include "host/control_null.h"
#include "host/controls.h"
#include "host/effect_identity.h"
#include "host/host_frame.h"
#include "host/param_index.h"
#include "host/plugin_state.h"
#include "host/settings_reader.h"
#include "host/suite_access.h"
#include "pipeline/render_frame.h"
#include "raycast/gpu_compute.h"

namespace stratova {

namespace {
// Effect name and major.minor version, a carriage return, then the description.
constexpr const char* kAboutFormat = "%s v%d.%d\r%s";
}

PF_Err aboutCommand(const PF_InData* in_data, PF_OutData* out_data) {
  if (isPremiere(in_data)) return PF_Err_NONE;
  SuiteLoader suites(in_data->pica_basicP);
  const auto* ansi = suites.get<PF_ANSICallbacksSuite1>(kPFANSISuite, kPFANSISuiteVersion1);
  // The host's formatted print is unbounded: make sure the message fits the field before printing it.
  const int length =
      std::snprintf(nullptr, 0, kAboutFormat, kEffectName, kMajorVersion, kMinorVersion, kEffectDescription);
  if (length < 0 || length >= static_cast<int>(sizeof out_data->return_msg))
    return PF_Err_INTERNAL_STRUCT_DAMAGED;
  ansi->sprintf(out_data->return_msg, kAboutFormat, kEffectName, kMajorVersion, kMinorVersion,
                kEffectDescription);
  return PF_Err_NONE;
}

PF_Err globalSetupCommand(const PF_InData* in_data, PF_OutData* out_data) {
  // Set before the Premiere check, so both hosts receive the version and flags.
  out_data->my_version = kEffectVersion;
  out_data->out_flags = kOutFlags;
  out_data->out_flags2 = kOutFlags2;
  if (isPremiere(in_data)) return PF_Err_NONE;
  ScopedSuite<AEGP_UtilitySuite6> utility(in_data->pica_basicP, kAEGPUtilitySuite, kAEGPUtilitySuiteVersion6);
  if (utility) {
    AEGP_PluginID id = pluginId();
    // The ID is kept through setPluginId; the composition queries give up while it is zero.
    utility->AEGP_RegisterWithAEGP(nullptr, kEffectName, &id);  // its result is not examined
    setPluginId(id);
  }
  return PF_Err_NONE;
}

PF_Err globalSetdownCommand() {
  shutdownGpu();
  return PF_Err_NONE;
}

PF_Err paramsSetupCommand(PF_InData* in_data, PF_OutData* out_data) {
  return declareControls(in_data, out_data);
}

PF_Err renderCommand(PF_InData* in_data, PF_ParamDef* params[], PF_LayerDef* output) {
  if (params == nullptr || params[PARAM_INPUT] == nullptr || output == nullptr)
    return PF_Err_BAD_CALLBACK_PARAM;
  // Every parameter slot must be present before any of them is read.
  for (int i = 1; i < PARAM_COUNT; ++i)
    if (params[i] == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
  if (in_data->inter.checkout_param == nullptr || in_data->inter.checkin_param == nullptr)
    return PF_Err_BAD_CALLBACK_PARAM;

  // The Source Layer at the current time; checked back in on every way out once the check-out succeeded.
  PF_ParamDef layer{};
  const PF_Err checkout =
      in_data->inter.checkout_param(in_data->effect_ref, PARAM_SOURCE_LAYER, in_data->current_time,
                                    in_data->time_step, in_data->time_scale, &layer);
  struct CheckIn {
    PF_InData* in_data;
    PF_ParamDef* layer;
    bool active;
    ~CheckIn() {
      if (active) in_data->inter.checkin_param(in_data->effect_ref, layer);
    }
  };
  // Active only when the check-out succeeded, so a failed check-out is never checked in.
  const CheckIn checkIn{in_data, &layer, checkout == PF_Err_NONE};

  const PF_LayerDef& input = params[PARAM_INPUT]->u.ld;
  const bool sourceUsable =
      checkout == PF_Err_NONE && layer.u.ld.data != nullptr && layer.u.ld.width > 0 && layer.u.ld.height > 0;

  FrameInputs frame;
  frame.settings = readRenderSettings(params);
  frame.input = frameImageOf(&input);
  // Falls back to the effect's own input when the Source Layer could not be checked out, has no
  // pixels or has a zero size.
  frame.source = frameImageOf(sourceUsable ? &layer.u.ld : &input);
  frame.output = frameImageOf(output).view;
  HostFrame host(in_data);
  return renderFrame(frame, host);
}

PF_Err userChangedParamCommand(const PF_InData* in_data, const void* extra) {
  const auto* changed = static_cast<const PF_UserChangedParamExtra*>(extra);
  // Only the control-null button acts; any other change is ignored.
  if (changed == nullptr || changed->param_index != PARAM_CONTROL_NULL) return PF_Err_NONE;
  return createControlNull(in_data);
}

}  // namespace stratova
