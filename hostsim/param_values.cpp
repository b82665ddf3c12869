/*
 * Gives each effect parameter its value, in the host's units, at a composition time, and writes
 * those values back into parameter records. streamValueOf starts from the value stored in the
 * record. A keyframe track on the parameter overrides that value. Unless the pre-expression value
 * is asked for, an enabled expression then replaces it, evaluated in the layer's composition.
 * evaluatedParams copies the effect's records and rewrites only the keyframed or expressed ones
 * through writeValue.
 */
#include "hostsim/param_values.h"

#include <string>

#include "hostmath/host_values.h"
#include "hostsim/expressions.h"
#include "hostsim/project.h"

namespace stratova::hostsim {

namespace {

// Angles are stored in fixed point and come back as degrees. The layer parameter's value is read
// from effect.sourceLayer, not from the record, and the "myself" default becomes the effect's own
// layer id. Types not listed give 0.
double storedValue(const EffectInstance& effect, const PF_ParamDef& p) {
  switch (p.param_type) {
    case PF_Param_FLOAT_SLIDER:
      return p.u.fs_d.value;
    case PF_Param_ANGLE:
      return hostmath::degreesOfFixed(p.u.ad.value);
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

// Writes a value in the host's units into a parameter record.
void writeValue(PF_ParamDef& p, double v) {
  // Types not listed, the layer parameter included, leave the record as it was. Checkboxes and
  // popups are rounded to integers by integerOfValue.
  switch (p.param_type) {
    case PF_Param_FLOAT_SLIDER:
      p.u.fs_d.value = v;
      break;
    case PF_Param_ANGLE:
      p.u.ad.value = hostmath::fixedOfDegrees(v);
      break;
    case PF_Param_CHECKBOX:
      p.u.bd.value = hostmath::integerOfValue(v);
      break;
    case PF_Param_POPUP:
      p.u.pd.value = hostmath::integerOfValue(v);
      break;
    default:
      break;
  }
}

}  // namespace

double streamValueOf(const EffectInstance& effect, int index, bool preExpression, double time) {
  const PF_ParamDef* p = effect.param(index);
  if (p == nullptr) return 0;
  const auto keyed = effect.keyframes().find(index);
  const double stored = storedValue(effect, *p);
  // The stored value goes to the track's lookup as its default.
  const double value = keyed == effect.keyframes().end() ? stored : keyed->second.at(time, stored);
  if (preExpression) return value;
  const auto found = effect.expressions().find(index);
  if (found == effect.expressions().end() || !found->second.enabled) return value;
  // Set in advance, so that a layer without a composition, where nothing is evaluated, still
  // throws with a reason.
  std::string error = "the effect's layer is in no composition";
  const Composition* comp = effect.layer().comp;
  const std::optional<double> result =
      comp ? evaluateExpression(found->second.text, *comp, time, error) : std::nullopt;
  if (!result)
    throw ExpressionError("the expression on \"" + std::string(p->name) + "\" (" + found->second.text +
                          ") cannot be evaluated: " + error);
  return *result;
}

std::vector<PF_ParamDef> evaluatedParams(const EffectInstance& effect, double time) {
  std::vector<PF_ParamDef> params = effect.params();
  // Index 0 is copied unchanged and never evaluated.
  for (int index = 1; index < static_cast<int>(params.size()); ++index) {
    const bool keyed = effect.keyframes().count(index) != 0;
    const auto expression = effect.expressions().find(index);
    const bool expressed = expression != effect.expressions().end() && expression->second.enabled;
    // Records with neither keys nor an enabled expression keep every copied field. A rewritten
    // record changes only the value field writeValue sets.
    if (keyed || expressed) writeValue(params[index], streamValueOf(effect, index, false, time));
  }
  return params;
}

}  // namespace stratova::hostsim
