#include "hostsim/effect_instance.h"

#include <cmath>
#include <cstring>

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

bool EffectInstance::setSlider(int index, double value) {
  if (index <= 0 || index >= static_cast<int>(params_.size())) return false;
  if (params_[index].param_type != PF_Param_FLOAT_SLIDER) return false;
  params_[index].u.fs_d.value = value;
  return true;
}

bool EffectInstance::setAngleDegrees(int index, double degrees) {
  if (index <= 0 || index >= static_cast<int>(params_.size())) return false;
  if (params_[index].param_type != PF_Param_ANGLE) return false;
  params_[index].u.ad.value = static_cast<PF_Fixed>(std::lround(degrees * 65536.0));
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
