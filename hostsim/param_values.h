// The values of an effect's parameters as the host evaluates them: stored values, or what an enabled
// expression on the parameter's stream gives.
#pragma once

#include <vector>

#include "hostsim/effect_instance.h"

namespace stratova::hostsim {

// A parameter's value in the host's units: sliders as they are, angles in degrees, checkboxes and popups
// as integers, the layer parameter as the chosen layer's identifier (0 for none).
double streamValueOf(const EffectInstance& effect, int index, bool preExpression);

// The records a render sees: the stored ones with every enabled expression's value written in.
std::vector<PF_ParamDef> evaluatedParams(const EffectInstance& effect);

}  // namespace stratova::hostsim
