/*
 * Holds one effect's parameter records as the host keeps them: index 0 is the input layer the
 * constructor adds, and the module's declared parameters follow. declarationProblem checks the
 * declaration against the module's reported count and the structure that popups, sliders and
 * groups need, returning a message or an empty string. The setters change a value by index only
 * when the record there has the matching type.
 */
#include "hostsim/effect_instance.h"

#include <algorithm>
#include <cstring>

#include "hostmath/host_values.h"

namespace stratova::hostsim {

EffectInstance::EffectInstance(Layer& layer) : layer_(&layer) {
  PF_ParamDef input{};
  input.param_type = PF_Param_LAYER;
  params_.push_back(input);
}

const PF_ParamDef* EffectInstance::param(int index) const {
  if (index < 0 || index >= static_cast<int>(params_.size())) return nullptr;
  return &params_[index];
}

int EffectInstance::indexOf(const std::string& name) const {
  for (size_t i = 1; i < params_.size(); ++i)
    if (name == params_[i].name) return static_cast<int>(i);
  return -1;
}

namespace {

// The problem with one declared record, or "".
std::string recordProblem(const PF_ParamDef& p) {
  // Checked first, as later reads such as indexOf's comparison treat the name as a zero-terminated
  // string.
  if (std::find(std::begin(p.name), std::end(p.name), '\0') == std::end(p.name))
    return "has a name without its terminating zero";
  switch (p.param_type) {
    case PF_Param_POPUP: {
      if (p.u.pd.u.namesptr == nullptr) return "is a popup without choices";
      // Choices are separated by '|', so the count is one more than the separators: "Low|Mid|High"
      // gives 3.
      const long choices =
          1 + std::count(p.u.pd.u.namesptr, p.u.pd.u.namesptr + std::strlen(p.u.pd.u.namesptr), '|');
      if (choices != p.u.pd.num_choices)
        return "is a popup of " + std::to_string(p.u.pd.num_choices) + " choices naming " +
               std::to_string(choices);
      // Popup values count from 1, so the default must lie in 1 to num_choices.
      if (p.u.pd.dephault < 1 || p.u.pd.dephault > p.u.pd.num_choices)
        return "is a popup whose default " + std::to_string(p.u.pd.dephault) + " is not one of its choices";
      return "";
    }
    case PF_Param_FLOAT_SLIDER: {
      const PF_FloatSliderDef& f = p.u.fs_d;
      // The negated comparisons also reject NaN in a bound, the default or the value.
      if (!(f.valid_min <= f.valid_max) || !(f.dephault >= f.valid_min && f.dephault <= f.valid_max) ||
          !(f.value >= f.valid_min && f.value <= f.valid_max))
        return "is a slider whose value or default lies outside its valid range";
      return "";
    }
    default:
      return "";
  }
}

}  // namespace

std::string EffectInstance::declarationProblem(A_long reportedCount) const {
  if (reportedCount != static_cast<A_long>(params_.size()))
    return "the module reported " + std::to_string(reportedCount) + " parameters but declared " +
           std::to_string(params_.size());
  int openGroups = 0;
  for (size_t i = 1; i < params_.size(); ++i) {
    const PF_ParamDef& p = params_[i];
    if (const std::string problem = recordProblem(p); !problem.empty())
      return "parameter " + std::to_string(i) + " " + problem;
    if (p.param_type == PF_Param_GROUP_START) ++openGroups;
    // An end before any start drives the count negative and is reported at once; starts left open
    // are reported after the loop.
    if (p.param_type == PF_Param_GROUP_END && --openGroups < 0)
      return "parameter " + std::to_string(i) + " ends a group that was not started";
  }
  if (openGroups != 0) return std::to_string(openGroups) + " parameter groups are not ended";
  return "";
}

bool EffectInstance::setSlider(int index, double value) {
  // Index 0, the input layer, cannot be set this way.
  if (index <= 0 || index >= static_cast<int>(params_.size())) return false;
  if (params_[index].param_type != PF_Param_FLOAT_SLIDER) return false;
  params_[index].u.fs_d.value = value;
  return true;
}

bool EffectInstance::setAngleDegrees(int index, double degrees) {
  if (index <= 0 || index >= static_cast<int>(params_.size())) return false;
  if (params_[index].param_type != PF_Param_ANGLE) return false;
  // Stored as 16.16 fixed point, so 90.5 degrees becomes 5931008.
  params_[index].u.ad.value = hostmath::fixedOfDegrees(degrees);
  return true;
}

bool EffectInstance::setInteger(int index, int32_t value) {
  if (index <= 0 || index >= static_cast<int>(params_.size())) return false;
  PF_ParamDef& p = params_[index];
  if (p.param_type == PF_Param_CHECKBOX) {
    p.u.bd.value = value;
  } else if (p.param_type == PF_Param_POPUP) {
    p.u.pd.value = value;
  } else {
    return false;
  }
  return true;
}

}  // namespace stratova::hostsim
