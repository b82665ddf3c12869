#include "hostsim/param_values.h"

#include <cmath>
#include <string>

#include "hostsim/expressions.h"
#include "hostsim/project.h"

namespace stratova::hostsim {

namespace {

double storedValue(const EffectInstance& effect, const PF_ParamDef& p) {
  switch (p.param_type) {
    case PF_Param_FLOAT_SLIDER:
      return p.u.fs_d.value;
    case PF_Param_ANGLE:
      return p.u.ad.value / 65536.0;
    case PF_Param_CHECKBOX:
      return p.u.bd.value;
    case PF_Param_POPUP:
      return p.u.pd.value;
    case PF_Param_LAYER:
      if (effect.sourceLayer == PF_LayerDefault_MYSELF) return effect.layer().id;
      return effect.sourceLayer;
    default:
      return 0;
  }
}

}  // namespace

double streamValueOf(const EffectInstance& effect, int index, bool preExpression) {
  const PF_ParamDef* p = effect.param(index);
  if (p == nullptr) return 0;
  const double stored = storedValue(effect, *p);
  if (preExpression) return stored;
  const auto found = effect.expressions().find(index);
  if (found == effect.expressions().end() || !found->second.enabled || effect.layer().comp == nullptr)
    return stored;
  std::string error;
  // An expression that cannot be evaluated leaves the value as it is, as the host does after reporting it.
  return evaluateExpression(found->second.text, *effect.layer().comp, error).value_or(stored);
}

std::vector<PF_ParamDef> evaluatedParams(const EffectInstance& effect) {
  std::vector<PF_ParamDef> params = effect.params();
  for (const auto& [index, expression] : effect.expressions()) {
    if (!expression.enabled || index <= 0 || index >= static_cast<int>(params.size())) continue;
    const double v = streamValueOf(effect, index, false);
    PF_ParamDef& p = params[index];
    if (p.param_type == PF_Param_FLOAT_SLIDER) p.u.fs_d.value = v;
    if (p.param_type == PF_Param_ANGLE) p.u.ad.value = static_cast<PF_Fixed>(std::lround(v * 65536.0));
  }
  return params;
}

}  // namespace stratova::hostsim
