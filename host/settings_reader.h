// Turns the host's parameter values into RenderSettings, once at the start of every frame.
#pragma once

#include "core/render_settings.h"
#include "sdk/effect_api.h"

namespace stratova {

// params is the host's array indexed by ParamIndex. Values are taken as the host hands them over, without
// clamping: sliders narrowed to float (percent ones times 0.01), angles times 2^-16, checkboxes non-zero.
RenderSettings readRenderSettings(PF_ParamDef* const* params);

}  // namespace stratova
