// The effect's 33 controls as data: what each is called, its type, range, default and display.
#pragma once

#include <array>

#include "host/param_index.h"
#include "sdk/effect_api.h"

namespace stratova {

struct ControlSpec {
  ParamIndex index;
  const char* name;
  PF_ParamType type;
  double defaultValue = 0;  // sliders: the value; angles: degrees; popup: choice; checkbox: 0 or 1
  float validMin = 0, validMax = 0;
  float sliderMin = 0, sliderMax = 0;
  short precision = 0;
  bool percent = false;
};

inline constexpr const char* kSliceModeChoices = "Keep Density (vary count)|Keep Count (vary density)";
inline constexpr const char* kControlNullLabel = "Create Null";

// Indices 1 to 33 in declaration order.
const std::array<ControlSpec, PARAM_COUNT - 1>& controlTable();

// Declares every control through the host's add-parameter callback. Stops at the first refusal and
// returns the host's error unchanged; sets the parameter count only after all 33 were accepted.
PF_Err declareControls(PF_InData* in_data, PF_OutData* out_data);

// The parameter record the declaration hands to the host for one control.
PF_ParamDef paramDefFor(const ControlSpec& control);

}  // namespace stratova
