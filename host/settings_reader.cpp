#include "host/settings_reader.h"

#include "host/param_index.h"

namespace stratova {

namespace {

inline constexpr float kFixedToFloat = 1.5258789e-05f;  // 2^-16

float slider(PF_ParamDef* const* params, ParamIndex i) {
  return static_cast<float>(params[i]->u.fs_d.value);
}
float percent(PF_ParamDef* const* params, ParamIndex i) {
  return slider(params, i) * kPercentToFraction;
}
float angle(PF_ParamDef* const* params, ParamIndex i) {
  return static_cast<float>(params[i]->u.ad.value) * kFixedToFloat;
}
bool checkbox(PF_ParamDef* const* params, ParamIndex i) {
  return params[i]->u.bd.value != 0;
}

}  // namespace

RenderSettings readRenderSettings(PF_ParamDef* const* params) {
  RenderSettings s;
  s.positionX = slider(params, PARAM_POSITION_X);
  s.positionY = slider(params, PARAM_POSITION_Y);
  s.positionZ = slider(params, PARAM_POSITION_Z);
  s.rotationX = angle(params, PARAM_ROTATION_X);
  s.rotationY = angle(params, PARAM_ROTATION_Y);
  s.rotationZ = angle(params, PARAM_ROTATION_Z);
  s.scaleX = percent(params, PARAM_SCALE_X);
  s.scaleY = percent(params, PARAM_SCALE_Y);
  s.scaleZ = percent(params, PARAM_SCALE_Z);
  s.depth = slider(params, PARAM_DEPTH);
  s.sliceCount = slider(params, PARAM_SLICE_COUNT);
  s.sliceMode = params[PARAM_SLICE_MODE]->u.pd.value;
  s.tiltDirection = angle(params, PARAM_TILT_DIRECTION);
  s.tiltAmount = slider(params, PARAM_TILT_AMOUNT);
  s.twist = angle(params, PARAM_TWIST);
  s.backScale = percent(params, PARAM_BACK_SCALE);
  s.flipExtrude = checkbox(params, PARAM_FLIP_EXTRUDE);
  s.bevelWidth = percent(params, PARAM_BEVEL_WIDTH);
  s.bevelDepth = slider(params, PARAM_BEVEL_DEPTH);
  s.bevelBottom = checkbox(params, PARAM_BEVEL_BOTTOM);
  s.sideBrightness = percent(params, PARAM_SIDE_BRIGHTNESS);
  s.opacity = percent(params, PARAM_OPACITY);
  s.compositeOnOriginal = checkbox(params, PARAM_COMPOSITE_ON_ORIGINAL);
  return s;
}

}  // namespace stratova
