/*
 * Describes the effect's controls as one constant table and turns each entry into the host's
 * parameter record. Small constexpr builders fill only the fields that a control type uses. A
 * compile-time check keeps entry i at index i + 1, because index 0 has no entry. declareControls
 * walks the table in order, and paramDefFor copies each entry into the union member that matches
 * its type.
 */
#include "host/controls.h"

#include <cstring>

namespace stratova {

namespace {

constexpr ControlSpec group(ParamIndex index, const char* name) {
  return {index, name, PF_Param_GROUP_START};
}
constexpr ControlSpec groupEnd(ParamIndex index) {
  return {index, "", PF_Param_GROUP_END};
}
constexpr ControlSpec slider(ParamIndex index, const char* name, double def, float vMin, float vMax,
                             float sMin, float sMax, short precision, bool percent) {
  return {index, name, PF_Param_FLOAT_SLIDER, def, vMin, vMax, sMin, sMax, precision, percent};
}
constexpr ControlSpec angle(ParamIndex index, const char* name, double degrees) {
  return {index, name, PF_Param_ANGLE, degrees};
}
constexpr ControlSpec checkbox(ParamIndex index, const char* name) {
  return {index, name, PF_Param_CHECKBOX};
}

// The host numbers the controls in this order, and the static_assert below fails the build if any
// entry is out of index order. For sliders, the valid range bounds typed values and the slider
// range bounds dragging: Position accepts ±10000 but drags over ±5000. In the Slice Mode entry
// only the default 1, the first choice, is read; its bounds 1 and 2 are not used.
constexpr std::array<ControlSpec, PARAM_COUNT - 1> kControls = {{
    {PARAM_SOURCE_LAYER, "Source Layer", PF_Param_LAYER},
    group(PARAM_TRANSFORM_START, "Transform"),
    slider(PARAM_POSITION_X, "Position X", 0, -10000, 10000, -5000, 5000, 1, false),
    slider(PARAM_POSITION_Y, "Position Y", 0, -10000, 10000, -5000, 5000, 1, false),
    slider(PARAM_POSITION_Z, "Position Z", 0, -10000, 10000, -5000, 5000, 1, false),
    angle(PARAM_ROTATION_X, "Rotation X", 0),
    angle(PARAM_ROTATION_Y, "Rotation Y", 0),
    angle(PARAM_ROTATION_Z, "Rotation Z", 0),
    slider(PARAM_SCALE_X, "Scale X", 100, 1, 1000, 1, 200, 1, true),
    slider(PARAM_SCALE_Y, "Scale Y", 100, 1, 1000, 1, 200, 1, true),
    slider(PARAM_SCALE_Z, "Scale Z", 100, 1, 1000, 1, 200, 1, true),
    groupEnd(PARAM_TRANSFORM_END),
    group(PARAM_EXTRUSION_START, "Extrusion"),
    slider(PARAM_DEPTH, "Depth", 200, 0, 5000, 0, 1000, 1, false),
    slider(PARAM_SLICE_COUNT, "Slice Count", 32, 1, 256, 1, 128, 0, false),
    {PARAM_SLICE_MODE, "Slice Mode", PF_Param_POPUP, 1, 1, 2},
    angle(PARAM_TILT_DIRECTION, "Tilt Direction", 45),
    slider(PARAM_TILT_AMOUNT, "Tilt Amount", 0, 0, 90, 0, 90, 1, false),
    angle(PARAM_TWIST, "Twist", 0),
    slider(PARAM_BACK_SCALE, "Back Scale", 100, 0, 500, 0, 200, 1, true),
    checkbox(PARAM_FLIP_EXTRUDE, "Flip Extrude"),
    groupEnd(PARAM_EXTRUSION_END),
    group(PARAM_BEVEL_START, "Bevel"),
    slider(PARAM_BEVEL_WIDTH, "Bevel Width", 0, 0, 100, 0, 50, 1, true),
    slider(PARAM_BEVEL_DEPTH, "Bevel Depth", 20, 0, 2000, 0, 200, 1, false),
    checkbox(PARAM_BEVEL_BOTTOM, "Bevel Bottom"),
    groupEnd(PARAM_BEVEL_END),
    group(PARAM_SHADING_START, "Shading & Output"),
    slider(PARAM_SIDE_BRIGHTNESS, "Side Brightness", 70, 0, 200, 0, 150, 1, true),
    slider(PARAM_OPACITY, "Opacity", 100, 0, 100, 0, 100, 1, true),
    checkbox(PARAM_COMPOSITE_ON_ORIGINAL, "Composite on Original"),
    groupEnd(PARAM_SHADING_END),
    {PARAM_CONTROL_NULL, "Control Null", PF_Param_BUTTON},
}};

constexpr bool tableIsInIndexOrder() {
  for (size_t i = 0; i < kControls.size(); ++i)
    if (kControls[i].index != static_cast<ParamIndex>(i + 1)) return false;
  return true;
}
static_assert(tableIsInIndexOrder(), "controls are declared in index order");

}  // namespace

const std::array<ControlSpec, PARAM_COUNT - 1>& controlTable() {
  return kControls;
}

PF_ParamDef paramDefFor(const ControlSpec& c) {
  PF_ParamDef def;
  // The record is zeroed first, so every field a control type does not set, flags included, stays
  // 0.
  std::memset(&def, 0, sizeof def);
  def.param_type = c.type;
  def.uu.id = c.index;
  // strncpy cuts names longer than the field and then leaves no terminator, which is why one is
  // written explicitly.
  std::strncpy(def.name, c.name, sizeof def.name - 1);
  def.name[sizeof def.name - 1] = '\0';
  switch (c.type) {
    case PF_Param_LAYER:
      def.u.ld.dephault = PF_LayerDefault_MYSELF;
      break;
    case PF_Param_FLOAT_SLIDER:
      def.u.fs_d.value = c.defaultValue;
      // value is a double but dephault is a PF_FpShort, so the default is narrowed.
      def.u.fs_d.dephault = static_cast<PF_FpShort>(c.defaultValue);
      def.u.fs_d.valid_min = c.validMin;
      def.u.fs_d.valid_max = c.validMax;
      def.u.fs_d.slider_min = c.sliderMin;
      def.u.fs_d.slider_max = c.sliderMax;
      def.u.fs_d.precision = c.precision;
      def.u.fs_d.display_flags = c.percent ? PF_ValueDisplayFlag_PERCENT : PF_ValueDisplayFlag_NONE;
      def.u.fs_d.curve_tolerance = 0.05f;
      break;
    case PF_Param_ANGLE:
      // Angles are PF_Fixed, 16.16 fixed point: Tilt Direction's 45 degrees becomes 45 * 65536 =
      // 2949120.
      def.u.ad.value = def.u.ad.dephault = static_cast<PF_Fixed>(c.defaultValue * 65536.0);
      break;
    case PF_Param_POPUP:
      def.u.pd.value = def.u.pd.dephault = static_cast<A_short>(c.defaultValue);
      // This is fixed at 2 to match the two '|'-separated names in kSliceModeChoices, so both must
      // change together.
      def.u.pd.num_choices = 2;
      def.u.pd.u.namesptr = kSliceModeChoices;
      break;
    case PF_Param_CHECKBOX:
      def.u.bd.value = 0;
      def.u.bd.dephault = 0;
      def.u.bd.u.nameptr = "";
      break;
    case PF_Param_BUTTON:
      def.u.button_d.u.namesptr = kControlNullLabel;
      // SUPERVISE makes the host send PF_Cmd_USER_CHANGED_PARAM when the button is pressed, and
      // effect_main hands that command to userChangedParamCommand.
      def.flags = PF_ParamFlag_SUPERVISE;
      break;
    default:  // group starts and ends carry only their type and name
      break;
  }
  return def;
}

PF_Err declareControls(PF_InData* in_data, PF_OutData* out_data) {
  if (in_data->inter.add_param == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
  for (const ControlSpec& control : kControls) {
    PF_ParamDef def = paramDefFor(control);
    // Index -1 appends, so the host's order is the table's order.
    const PF_Err err = in_data->inter.add_param(in_data->effect_ref, -1, &def);
    if (err != PF_Err_NONE) return err;
  }
  // PARAM_COUNT is one more than the table's size because it also counts index 0, which has no
  // table entry.
  out_data->num_params = PARAM_COUNT;
  return PF_Err_NONE;
}

}  // namespace stratova
