// The values of an effect's parameters as the host evaluates them at a composition time: stored values,
// keyframed values, or what an enabled expression on the parameter's stream gives.
#pragma once

#include <stdexcept>
#include <vector>

#include "hostsim/effect_instance.h"

namespace stratova::hostsim {

// An enabled expression that the host cannot evaluate: the value it stands for does not exist.
class ExpressionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A parameter's value in the host's units at composition time `time` (seconds): sliders as they are,
// angles in degrees, checkboxes and popups as integers, the layer parameter as the chosen layer's
// identifier (0 for none). Throws ExpressionError when an enabled expression cannot be evaluated.
double streamValueOf(const EffectInstance& effect, int index, bool preExpression, double time);

// The records a render at composition time `time` sees: every keyframed and every expression value
// written in. Throws ExpressionError as streamValueOf does.
std::vector<PF_ParamDef> evaluatedParams(const EffectInstance& effect, double time);

}  // namespace stratova::hostsim
