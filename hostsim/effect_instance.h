// One effect applied to a layer: the parameter records the module declared, the host's values for them,
// expressions on their streams, and what the layer parameter points at.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "hostmath/keyframes.h"
#include "sdk/suites.h"

namespace stratova::hostsim {

struct Layer;

struct ParamExpression {
  std::string text;
  bool enabled = false;
};

class EffectInstance {
 public:
  explicit EffectInstance(Layer& layer);

  Layer& layer() const { return *layer_; }

  // Parameter records by index; index 0 is the input layer, the rest as the module declared them.
  std::vector<PF_ParamDef>& params() { return params_; }
  const std::vector<PF_ParamDef>& params() const { return params_; }
  const PF_ParamDef* param(int index) const;
  // The index of the declared parameter of that name, or -1.
  int indexOf(const std::string& name) const;
  // What is inconsistent in the parameters the module declared, given the count it reported at the end of
  // its parameter setup; empty when nothing is. The host reads every declared record, so a name without
  // its terminating zero, a popup whose choices do not match its count or default, a slider whose value
  // lies outside its valid range or groups that do not pair up would mislead it.
  std::string declarationProblem(A_long reportedCount) const;

  // The layer parameter's value: PF_LayerDefault_MYSELF, PF_LayerDefault_NONE or a layer's identifier.
  AEGP_LayerIDVal sourceLayer = PF_LayerDefault_MYSELF;

  std::map<int, ParamExpression>& expressions() { return expressions_; }
  const std::map<int, ParamExpression>& expressions() const { return expressions_; }

  // Keyframes of a parameter's value in the host's units (as the setters below take them); a parameter
  // with keyframes varies with time and its stored value is not used.
  std::map<int, hostmath::Track<double>>& keyframes() { return keyframes_; }
  const std::map<int, hostmath::Track<double>>& keyframes() const { return keyframes_; }

  // Value setters in the host's units (sliders as doubles, angles in degrees, checkboxes and popups as
  // integers). False when the index does not hold a parameter of that kind.
  bool setSlider(int index, double value);
  bool setAngleDegrees(int index, double degrees);
  bool setInteger(int index, int32_t value);

 private:
  Layer* layer_;
  std::vector<PF_ParamDef> params_;
  std::map<int, ParamExpression> expressions_;
  std::map<int, hostmath::Track<double>> keyframes_;
};

}  // namespace stratova::hostsim
