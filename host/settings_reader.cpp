/*
 * Copies the render-time values of the Transform, Extrusion, Bevel and Shading controls out of the
 * host's parameter array into HostControlValues, and lets renderSettingsOf convert them. Each
 * accessor reads the union member of one control type. An index passed to the wrong accessor reads
 * the wrong member, so the kinds used here must match the table in controls.cpp.
 */
#include "host/settings_reader.h"

#include "core/host_conversions.h"
#include "host/param_index.h"

namespace stratova {

namespace {

double slider(PF_ParamDef* const* params, ParamIndex i) {
  return params[i]->u.fs_d.value;
}
int32_t angle(PF_ParamDef* const* params, ParamIndex i) {
  // The value arrives as raw PF_Fixed 16.16, not degrees: 45 degrees arrives as 2949120.
  return params[i]->u.ad.value;
}
int32_t popup(PF_ParamDef* const* params, ParamIndex i) {
  return params[i]->u.pd.value;
}
int32_t checkbox(PF_ParamDef* const* params, ParamIndex i) {
  return params[i]->u.bd.value;
}

}  // namespace

RenderSettings readRenderSettings(PF_ParamDef* const* params) {
  HostControlValues v;
  v.positionX = slider(params, PARAM_POSITION_X);
  v.positionY = slider(params, PARAM_POSITION_Y);
  v.positionZ = slider(params, PARAM_POSITION_Z);
  v.rotationX = angle(params, PARAM_ROTATION_X);
  v.rotationY = angle(params, PARAM_ROTATION_Y);
  v.rotationZ = angle(params, PARAM_ROTATION_Z);
  v.scaleX = slider(params, PARAM_SCALE_X);
  v.scaleY = slider(params, PARAM_SCALE_Y);
  v.scaleZ = slider(params, PARAM_SCALE_Z);
  v.depth = slider(params, PARAM_DEPTH);
  // Slice Count is a float slider, so the count arrives as a double.
  v.sliceCount = slider(params, PARAM_SLICE_COUNT);
  v.sliceMode = popup(params, PARAM_SLICE_MODE);
  v.tiltDirection = angle(params, PARAM_TILT_DIRECTION);
  v.tiltAmount = slider(params, PARAM_TILT_AMOUNT);
  v.twist = angle(params, PARAM_TWIST);
  v.backScale = slider(params, PARAM_BACK_SCALE);
  v.flipExtrude = checkbox(params, PARAM_FLIP_EXTRUDE);
  v.bevelWidth = slider(params, PARAM_BEVEL_WIDTH);
  v.bevelDepth = slider(params, PARAM_BEVEL_DEPTH);
  v.bevelBottom = checkbox(params, PARAM_BEVEL_BOTTOM);
  v.sideBrightness = slider(params, PARAM_SIDE_BRIGHTNESS);
  v.opacity = slider(params, PARAM_OPACITY);
  v.compositeOnOriginal = checkbox(params, PARAM_COMPOSITE_ON_ORIGINAL);
  return renderSettingsOf(v);
}

}  // namespace stratova
