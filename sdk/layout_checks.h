// The published 64-bit layout of the host interface, pinned at compile time: every record's size and
// alignment, every field's offset and size, every suite slot the module calls and its published signature,
// the callbacks and basic-suite functions the module calls, every suite version number and the constants
// whose values are not obvious. Included by sdk/suites.h, so every file that sees the
// declarations also checks them, on every compiler that builds the module.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "sdk/suites.h"

// Each use expands to two static_asserts on one field: its byte offset and its byte size. The
// sizeof operand casts a null pointer but is never evaluated, so nothing is dereferenced. A field
// that moves or changes width stops the build with a message naming the record and the field.
#define STRATOVA_PIN_FIELD(Record, field, offset, size)                              \
  static_assert(offsetof(Record, field) == (offset), #Record "::" #field " offset"); \
  static_assert(sizeof(((Record*)nullptr)->field) == (size), #Record "::" #field " size")

// The function type of a slot or callback the module calls, written out as the published signature (not
// taken from the declaration), so that a declaration whose argument or result types stray from it does not
// compile.
#define STRATOVA_PIN_SIGNATURE(Record, function, ...)                    \
  static_assert(std::is_same_v<decltype(Record::function), __VA_ARGS__>, \
                "the published signature of " #Record "::" #function)

// The scalar types of the signatures, at their published widths.
static_assert(std::is_same_v<A_long, int32_t> && std::is_same_v<A_u_long, uint32_t>);
// The boolean types must be single bytes, because fields such as PF_FloatSliderDef::useExponent
// are pinned to a size of 1.
static_assert(std::is_same_v<A_short, int16_t> && sizeof(A_Boolean) == 1 && sizeof(PF_Boolean) == 1);
// The three error types share one 32-bit signed width, so an error passed between the module and
// the host keeps every bit.
static_assert(std::is_same_v<A_Err, int32_t> && std::is_same_v<PF_Err, int32_t> &&
              std::is_same_v<SPErr, int32_t>);
// A_UTF16Char must be 2 bytes, the unit of the UTF-16 text passed to AEGP_CreateNullInComp and
// AEGP_SetExpression.
static_assert(sizeof(A_char) == 1 && sizeof(A_UTF16Char) == 2 && sizeof(PF_PixelFormat) == 4);
// These typedefs appear in the pinned signatures below. Requiring each to be exactly A_long means
// a signature check compares the same type the host passes, not merely one of equal size.
static_assert(std::is_same_v<PF_ParamIndex, A_long> && std::is_same_v<AEGP_PluginID, A_long> &&
              std::is_same_v<AEGP_LayerIDVal, A_long> && std::is_same_v<AEGP_LayerFlags, A_long> &&
              std::is_same_v<AEGP_ObjectType, A_long> && std::is_same_v<AEGP_LayerStream, A_long> &&
              std::is_same_v<AEGP_LTimeMode, A_long>);

// PF_InData
static_assert(sizeof(PF_InData) == 408 && alignof(PF_InData) == 8, "PF_InData size and alignment");
// inter is embedded by value, so its 176 bytes come first: nine callback pointers (72 bytes), then
// reserved_str (24) and reserved (80).
STRATOVA_PIN_FIELD(PF_InData, inter, 0, 176);
// utils starts right after the callbacks, at 176, and effect_ref follows at 184.
STRATOVA_PIN_FIELD(PF_InData, utils, 176, 8);
STRATOVA_PIN_FIELD(PF_InData, effect_ref, 184, 8);
// From quality on, fields are 4 bytes wide and follow each other without gaps, 192 up to
// extent_hint at 260.
STRATOVA_PIN_FIELD(PF_InData, quality, 192, 4);
STRATOVA_PIN_FIELD(PF_InData, version, 196, 4);
STRATOVA_PIN_FIELD(PF_InData, serial_num, 200, 4);
STRATOVA_PIN_FIELD(PF_InData, appl_id, 204, 4);
STRATOVA_PIN_FIELD(PF_InData, num_params, 208, 4);
STRATOVA_PIN_FIELD(PF_InData, reserved, 212, 4);
STRATOVA_PIN_FIELD(PF_InData, what_cpu, 216, 4);
STRATOVA_PIN_FIELD(PF_InData, what_fpu, 220, 4);
STRATOVA_PIN_FIELD(PF_InData, current_time, 224, 4);
STRATOVA_PIN_FIELD(PF_InData, time_step, 228, 4);
STRATOVA_PIN_FIELD(PF_InData, total_time, 232, 4);
STRATOVA_PIN_FIELD(PF_InData, local_time_step, 236, 4);
STRATOVA_PIN_FIELD(PF_InData, time_scale, 240, 4);
STRATOVA_PIN_FIELD(PF_InData, field, 244, 4);
STRATOVA_PIN_FIELD(PF_InData, shutter_angle, 248, 4);
STRATOVA_PIN_FIELD(PF_InData, width, 252, 4);
STRATOVA_PIN_FIELD(PF_InData, height, 256, 4);
// extent_hint is four A_longs, 16 bytes, running from 260 to 276.
STRATOVA_PIN_FIELD(PF_InData, extent_hint, 260, 16);
STRATOVA_PIN_FIELD(PF_InData, output_origin_x, 276, 4);
STRATOVA_PIN_FIELD(PF_InData, output_origin_y, 280, 4);
// Each PF_RationalScale is 8 bytes with alignment 4, so the three ratios follow one another from
// 284 to 308 with no padding.
STRATOVA_PIN_FIELD(PF_InData, downsample_x, 284, 8);
STRATOVA_PIN_FIELD(PF_InData, downsample_y, 292, 8);
STRATOVA_PIN_FIELD(PF_InData, pixel_aspect_ratio, 300, 8);
STRATOVA_PIN_FIELD(PF_InData, in_flags, 308, 4);
// in_flags ends at 312, already a multiple of 8, so the first handle needs no padding.
STRATOVA_PIN_FIELD(PF_InData, global_data, 312, 8);
STRATOVA_PIN_FIELD(PF_InData, sequence_data, 320, 8);
STRATOVA_PIN_FIELD(PF_InData, frame_data, 328, 8);
STRATOVA_PIN_FIELD(PF_InData, start_sampL, 336, 4);
STRATOVA_PIN_FIELD(PF_InData, dur_sampL, 340, 4);
STRATOVA_PIN_FIELD(PF_InData, total_sampL, 344, 4);
// total_sampL ends at 348. Because the sound world has alignment 8, four bytes of padding put
// src_snd at 352.
STRATOVA_PIN_FIELD(PF_InData, src_snd, 352, 32);
// pica_basicP sits at 384, which is 352 plus the 32 bytes of the sound world.
STRATOVA_PIN_FIELD(PF_InData, pica_basicP, 384, 8);
STRATOVA_PIN_FIELD(PF_InData, pre_effect_source_origin_x, 392, 4);
STRATOVA_PIN_FIELD(PF_InData, pre_effect_source_origin_y, 396, 4);
// shutter_phase ends at 404. The record's alignment of 8 rounds its size up to 408.
STRATOVA_PIN_FIELD(PF_InData, shutter_phase, 400, 4);

// PF_OutData
static_assert(sizeof(PF_OutData) == 408 && alignof(PF_OutData) == 8, "PF_OutData size and alignment");
STRATOVA_PIN_FIELD(PF_OutData, my_version, 0, 4);
// name is PF_MAX_EFFECT_NAME_LEN + 1 = 32 bytes, from 4 to 36. global_data is then padded from 36
// to 40 for its 8-byte alignment.
STRATOVA_PIN_FIELD(PF_OutData, name, 4, 32);
STRATOVA_PIN_FIELD(PF_OutData, global_data, 40, 8);
STRATOVA_PIN_FIELD(PF_OutData, num_params, 48, 4);
// num_params ends at 52, so sequence_data is padded to 56. The same happens to frame_data, which
// moves to 72 after flat_sdata_size ends at 68.
STRATOVA_PIN_FIELD(PF_OutData, sequence_data, 56, 8);
STRATOVA_PIN_FIELD(PF_OutData, flat_sdata_size, 64, 4);
STRATOVA_PIN_FIELD(PF_OutData, frame_data, 72, 8);
STRATOVA_PIN_FIELD(PF_OutData, width, 80, 4);
STRATOVA_PIN_FIELD(PF_OutData, height, 84, 4);
// origin is a PF_Point of two A_longs, 8 bytes with alignment 4, so it needs no padding at 88.
STRATOVA_PIN_FIELD(PF_OutData, origin, 88, 8);
STRATOVA_PIN_FIELD(PF_OutData, out_flags, 96, 4);
// return_msg is PF_MAX_EFFECT_MSG_LEN + 1 = 256 bytes, from 100 to 356.
STRATOVA_PIN_FIELD(PF_OutData, return_msg, 100, 256);
STRATOVA_PIN_FIELD(PF_OutData, start_sampL, 356, 4);
STRATOVA_PIN_FIELD(PF_OutData, dur_sampL, 360, 4);
// dur_sampL ends at 364, so dest_snd is padded to 368. out_flags2 then ends at 404, and the size
// rounds up to 408.
STRATOVA_PIN_FIELD(PF_OutData, dest_snd, 368, 32);
STRATOVA_PIN_FIELD(PF_OutData, out_flags2, 400, 4);

// PF_InteractCallbacks
static_assert(sizeof(PF_InteractCallbacks) == 176 && alignof(PF_InteractCallbacks) == 8,
              "PF_InteractCallbacks size and alignment");
// Each callback is an 8-byte pointer in declared order, so slot n starts at n × 8.
STRATOVA_PIN_FIELD(PF_InteractCallbacks, checkout_param, 0, 8);
STRATOVA_PIN_FIELD(PF_InteractCallbacks, checkin_param, 8, 8);
STRATOVA_PIN_FIELD(PF_InteractCallbacks, add_param, 16, 8);
STRATOVA_PIN_FIELD(PF_InteractCallbacks, abort, 24, 8);
STRATOVA_PIN_FIELD(PF_InteractCallbacks, progress, 32, 8);
STRATOVA_PIN_FIELD(PF_InteractCallbacks, register_ui, 40, 8);
STRATOVA_PIN_FIELD(PF_InteractCallbacks, checkout_layer_audio, 48, 8);
STRATOVA_PIN_FIELD(PF_InteractCallbacks, checkin_layer_audio, 56, 8);
STRATOVA_PIN_FIELD(PF_InteractCallbacks, get_audio_data, 64, 8);
// The reserved arrays hold 3 and 10 pointers, 24 and 80 bytes, bringing the record to exactly 176.
STRATOVA_PIN_FIELD(PF_InteractCallbacks, reserved_str, 72, 24);
STRATOVA_PIN_FIELD(PF_InteractCallbacks, reserved, 96, 80);

// std::is_same_v ignores the parameter names written inside the function type; only the parameter
// and result types must match.
STRATOVA_PIN_SIGNATURE(PF_InteractCallbacks, checkout_param,
                       PF_Err (*)(PF_ProgPtr effect_ref, PF_ParamIndex index, A_long what_time,
                                  A_long time_step, A_u_long time_scale, PF_ParamDef* param));
STRATOVA_PIN_SIGNATURE(PF_InteractCallbacks, checkin_param,
                       PF_Err (*)(PF_ProgPtr effect_ref, PF_ParamDef* param));
STRATOVA_PIN_SIGNATURE(PF_InteractCallbacks, add_param,
                       PF_Err (*)(PF_ProgPtr effect_ref, PF_ParamIndex index, PF_ParamDefPtr def));

// PF_LayerDef
static_assert(sizeof(PF_LayerDef) == 120 && alignof(PF_LayerDef) == 8, "PF_LayerDef size and alignment");
// The two reserved pointers fill 0 to 16, placing world_flags at 16.
STRATOVA_PIN_FIELD(PF_LayerDef, reserved0, 0, 8);
STRATOVA_PIN_FIELD(PF_LayerDef, reserved1, 8, 8);
STRATOVA_PIN_FIELD(PF_LayerDef, world_flags, 16, 4);
// world_flags ends at 20, so the data pointer is padded to 24.
STRATOVA_PIN_FIELD(PF_LayerDef, data, 24, 8);
STRATOVA_PIN_FIELD(PF_LayerDef, rowbytes, 32, 4);
STRATOVA_PIN_FIELD(PF_LayerDef, width, 36, 4);
STRATOVA_PIN_FIELD(PF_LayerDef, height, 40, 4);
// extent_hint runs from 44 to 60, so platform_ref is padded to 64.
STRATOVA_PIN_FIELD(PF_LayerDef, extent_hint, 44, 16);
STRATOVA_PIN_FIELD(PF_LayerDef, platform_ref, 64, 8);
STRATOVA_PIN_FIELD(PF_LayerDef, reserved_long1, 72, 4);
// reserved_long1 ends at 76. reserved_long4 is declared as a pointer, so it is padded to 80.
STRATOVA_PIN_FIELD(PF_LayerDef, reserved_long4, 80, 8);
// pix_aspect_ratio has alignment 4 and fills 88 to 96 with no padding.
STRATOVA_PIN_FIELD(PF_LayerDef, pix_aspect_ratio, 88, 8);
STRATOVA_PIN_FIELD(PF_LayerDef, reserved_long2, 96, 8);
STRATOVA_PIN_FIELD(PF_LayerDef, origin_x, 104, 4);
STRATOVA_PIN_FIELD(PF_LayerDef, origin_y, 108, 4);
STRATOVA_PIN_FIELD(PF_LayerDef, reserved_long3, 112, 4);
// dephault ends at 120, a multiple of 8, so the record needs no tail padding.
STRATOVA_PIN_FIELD(PF_LayerDef, dephault, 116, 4);

// PF_ParamDef
static_assert(sizeof(PF_ParamDef) == 176 && alignof(PF_ParamDef) == 8, "PF_ParamDef size and alignment");
// uu is a union of two A_longs and takes 4 bytes.
STRATOVA_PIN_FIELD(PF_ParamDef, uu, 0, 4);
STRATOVA_PIN_FIELD(PF_ParamDef, ui_flags, 4, 4);
STRATOVA_PIN_FIELD(PF_ParamDef, ui_width, 8, 2);
STRATOVA_PIN_FIELD(PF_ParamDef, ui_height, 10, 2);
STRATOVA_PIN_FIELD(PF_ParamDef, param_type, 12, 4);
// name is PF_MAX_EFFECT_PARAM_NAME_LEN + 1 = 32 bytes, from 16 to 48.
STRATOVA_PIN_FIELD(PF_ParamDef, name, 16, 32);
STRATOVA_PIN_FIELD(PF_ParamDef, flags, 48, 4);
STRATOVA_PIN_FIELD(PF_ParamDef, unused, 52, 4);
// u follows unused directly at 56, which is on an 8-byte boundary. Its 120 bytes end the record at
// 176.
STRATOVA_PIN_FIELD(PF_ParamDef, u, 56, 120);

// PF_ParamDefUnion
static_assert(sizeof(PF_ParamDefUnion) == 120 && alignof(PF_ParamDefUnion) == 8,
              "PF_ParamDefUnion size and alignment");
// Every union member sits at offset 0. The pins below fix each kind's own size, and the largest,
// the 120-byte layer record, sets the union's size.
STRATOVA_PIN_FIELD(PF_ParamDefUnion, ld, 0, 120);
// The byte-array kinds from sdk/effect_api.h are pinned here by size alone, 88 and 92 bytes.
STRATOVA_PIN_FIELD(PF_ParamDefUnion, sd, 0, 88);
STRATOVA_PIN_FIELD(PF_ParamDefUnion, fd, 0, 92);
STRATOVA_PIN_FIELD(PF_ParamDefUnion, ad, 0, 16);
STRATOVA_PIN_FIELD(PF_ParamDefUnion, bd, 0, 16);
STRATOVA_PIN_FIELD(PF_ParamDefUnion, cd, 0, 8);
STRATOVA_PIN_FIELD(PF_ParamDefUnion, td, 0, 20);
STRATOVA_PIN_FIELD(PF_ParamDefUnion, pd, 0, 16);
// The 88 bytes pinned here for fs_d agree with the field-by-field pins of PF_FloatSliderDef below.
STRATOVA_PIN_FIELD(PF_ParamDefUnion, fs_d, 0, 88);
STRATOVA_PIN_FIELD(PF_ParamDefUnion, arb_d, 0, 32);
STRATOVA_PIN_FIELD(PF_ParamDefUnion, path_d, 0, 12);
STRATOVA_PIN_FIELD(PF_ParamDefUnion, button_d, 0, 16);
STRATOVA_PIN_FIELD(PF_ParamDefUnion, point3d_d, 0, 64);

// PF_FloatSliderDef
static_assert(sizeof(PF_FloatSliderDef) == 88 && alignof(PF_FloatSliderDef) == 8,
              "PF_FloatSliderDef size and alignment");
// value and phase are doubles. value_desc then holds 32 characters, from 16 to 48.
STRATOVA_PIN_FIELD(PF_FloatSliderDef, value, 0, 8);
STRATOVA_PIN_FIELD(PF_FloatSliderDef, phase, 8, 8);
STRATOVA_PIN_FIELD(PF_FloatSliderDef, value_desc, 16, 32);
// The four limits and the default are PF_FpShort values of 4 bytes each, running from 48 to 68.
STRATOVA_PIN_FIELD(PF_FloatSliderDef, valid_min, 48, 4);
STRATOVA_PIN_FIELD(PF_FloatSliderDef, valid_max, 52, 4);
STRATOVA_PIN_FIELD(PF_FloatSliderDef, slider_min, 56, 4);
STRATOVA_PIN_FIELD(PF_FloatSliderDef, slider_max, 60, 4);
STRATOVA_PIN_FIELD(PF_FloatSliderDef, dephault, 64, 4);
// precision and display_flags are 2-byte shorts covering 68 to 72, which leaves fs_flags on a
// 4-byte boundary.
STRATOVA_PIN_FIELD(PF_FloatSliderDef, precision, 68, 2);
STRATOVA_PIN_FIELD(PF_FloatSliderDef, display_flags, 70, 2);
STRATOVA_PIN_FIELD(PF_FloatSliderDef, fs_flags, 72, 4);
STRATOVA_PIN_FIELD(PF_FloatSliderDef, curve_tolerance, 76, 4);
// useExponent is one byte at 80. exponent is a 4-byte float padded to 84, and it ends at 88, the
// record's size.
STRATOVA_PIN_FIELD(PF_FloatSliderDef, useExponent, 80, 1);
STRATOVA_PIN_FIELD(PF_FloatSliderDef, exponent, 84, 4);

// PF_AngleDef
static_assert(sizeof(PF_AngleDef) == 16 && alignof(PF_AngleDef) == 4, "PF_AngleDef size and alignment");
// Four PF_Fixed values with no pointer, so the record's alignment stays 4.
STRATOVA_PIN_FIELD(PF_AngleDef, value, 0, 4);
STRATOVA_PIN_FIELD(PF_AngleDef, dephault, 4, 4);
STRATOVA_PIN_FIELD(PF_AngleDef, valid_min, 8, 4);
STRATOVA_PIN_FIELD(PF_AngleDef, valid_max, 12, 4);

// PF_CheckBoxDef
static_assert(sizeof(PF_CheckBoxDef) == 16 && alignof(PF_CheckBoxDef) == 8,
              "PF_CheckBoxDef size and alignment");
// dephault and reserved are single bytes at 4 and 5, and reserved1 is a short at 6. Together they
// fill the gap so that u's pointer lands at 8 with no padding.
STRATOVA_PIN_FIELD(PF_CheckBoxDef, value, 0, 4);
STRATOVA_PIN_FIELD(PF_CheckBoxDef, dephault, 4, 1);
STRATOVA_PIN_FIELD(PF_CheckBoxDef, reserved, 5, 1);
STRATOVA_PIN_FIELD(PF_CheckBoxDef, reserved1, 6, 2);
STRATOVA_PIN_FIELD(PF_CheckBoxDef, u, 8, 8);

// PF_PopupDef
static_assert(sizeof(PF_PopupDef) == 16 && alignof(PF_PopupDef) == 8, "PF_PopupDef size and alignment");
// num_choices and dephault are shorts at 4 and 6, filling the space before the pointer at 8.
STRATOVA_PIN_FIELD(PF_PopupDef, value, 0, 4);
STRATOVA_PIN_FIELD(PF_PopupDef, num_choices, 4, 2);
STRATOVA_PIN_FIELD(PF_PopupDef, dephault, 6, 2);
STRATOVA_PIN_FIELD(PF_PopupDef, u, 8, 8);

// PF_ButtonDef
static_assert(sizeof(PF_ButtonDef) == 16 && alignof(PF_ButtonDef) == 8, "PF_ButtonDef size and alignment");
// value ends at 4, and u's pointer is padded to 8. The four bytes in between are padding, not a
// field.
STRATOVA_PIN_FIELD(PF_ButtonDef, value, 0, 4);
STRATOVA_PIN_FIELD(PF_ButtonDef, u, 8, 8);

// PF_UserChangedParamExtra
static_assert(sizeof(PF_UserChangedParamExtra) == 4 && alignof(PF_UserChangedParamExtra) == 4,
              "PF_UserChangedParamExtra size and alignment");
// A single 4-byte index with alignment 4.
STRATOVA_PIN_FIELD(PF_UserChangedParamExtra, param_index, 0, 4);

// PF_SpecVersion
static_assert(sizeof(PF_SpecVersion) == 4 && alignof(PF_SpecVersion) == 2,
              "PF_SpecVersion size and alignment");
STRATOVA_PIN_FIELD(PF_SpecVersion, major, 0, 2);
STRATOVA_PIN_FIELD(PF_SpecVersion, minor, 2, 2);

// PF_RationalScale
static_assert(sizeof(PF_RationalScale) == 8 && alignof(PF_RationalScale) == 4,
              "PF_RationalScale size and alignment");
// num is signed and den unsigned, each 4 bytes with no padding.
STRATOVA_PIN_FIELD(PF_RationalScale, num, 0, 4);
STRATOVA_PIN_FIELD(PF_RationalScale, den, 4, 4);

// PF_LRect
static_assert(sizeof(PF_LRect) == 16 && alignof(PF_LRect) == 4, "PF_LRect size and alignment");
// Each side is 4 bytes, in the order left, top, right, bottom.
STRATOVA_PIN_FIELD(PF_LRect, left, 0, 4);
STRATOVA_PIN_FIELD(PF_LRect, top, 4, 4);
STRATOVA_PIN_FIELD(PF_LRect, right, 8, 4);
STRATOVA_PIN_FIELD(PF_LRect, bottom, 12, 4);

// PF_Point
static_assert(sizeof(PF_Point) == 8 && alignof(PF_Point) == 4, "PF_Point size and alignment");
STRATOVA_PIN_FIELD(PF_Point, h, 0, 4);
STRATOVA_PIN_FIELD(PF_Point, v, 4, 4);

// PF_SoundWorld
static_assert(sizeof(PF_SoundWorld) == 32 && alignof(PF_SoundWorld) == 8, "PF_SoundWorld size and alignment");
// fi holds a double and three shorts, 14 bytes rounded up to 16. num_samples follows at 16, and
// dataP is padded from 20 to 24.
STRATOVA_PIN_FIELD(PF_SoundWorld, fi, 0, 16);
STRATOVA_PIN_FIELD(PF_SoundWorld, num_samples, 16, 4);
STRATOVA_PIN_FIELD(PF_SoundWorld, dataP, 24, 8);

// SPBasicSuite
static_assert(sizeof(SPBasicSuite) == 56 && alignof(SPBasicSuite) == 8, "SPBasicSuite size and alignment");
// Seven function pointers, slot n at n × 8, making 56 bytes in all.
STRATOVA_PIN_FIELD(SPBasicSuite, AcquireSuite, 0, 8);
STRATOVA_PIN_FIELD(SPBasicSuite, ReleaseSuite, 8, 8);
STRATOVA_PIN_FIELD(SPBasicSuite, IsEqual, 16, 8);
STRATOVA_PIN_FIELD(SPBasicSuite, AllocateBlock, 24, 8);
STRATOVA_PIN_FIELD(SPBasicSuite, FreeBlock, 32, 8);
STRATOVA_PIN_FIELD(SPBasicSuite, ReallocateBlock, 40, 8);
STRATOVA_PIN_FIELD(SPBasicSuite, Undefined, 48, 8);

// Of the basic suite, only AcquireSuite and ReleaseSuite have their signatures pinned.
STRATOVA_PIN_SIGNATURE(SPBasicSuite, AcquireSuite,
                       SPErr (*)(const char* name, int32 version, const void** suite));
STRATOVA_PIN_SIGNATURE(SPBasicSuite, ReleaseSuite, SPErr (*)(const char* name, int32 version));

// A_Time
static_assert(sizeof(A_Time) == 8 && alignof(A_Time) == 4, "A_Time size and alignment");
// value and scale are 4 bytes each, so the record is 8 bytes with alignment 4.
STRATOVA_PIN_FIELD(A_Time, value, 0, 4);
STRATOVA_PIN_FIELD(A_Time, scale, 4, 4);

// A_Ratio
static_assert(sizeof(A_Ratio) == 8 && alignof(A_Ratio) == 4, "A_Ratio size and alignment");
STRATOVA_PIN_FIELD(A_Ratio, num, 0, 4);
STRATOVA_PIN_FIELD(A_Ratio, den, 4, 4);

// A_Matrix4
static_assert(sizeof(A_Matrix4) == 128 && alignof(A_Matrix4) == 8, "A_Matrix4 size and alignment");
STRATOVA_PIN_FIELD(A_Matrix4, mat, 0, 128);

// AEGP_ThreeDVal
static_assert(sizeof(AEGP_ThreeDVal) == 24 && alignof(AEGP_ThreeDVal) == 8,
              "AEGP_ThreeDVal size and alignment");
// x, y and z are 8 bytes each, at 0, 8 and 16.
STRATOVA_PIN_FIELD(AEGP_ThreeDVal, x, 0, 8);
STRATOVA_PIN_FIELD(AEGP_ThreeDVal, y, 8, 8);
STRATOVA_PIN_FIELD(AEGP_ThreeDVal, z, 16, 8);

// AEGP_StreamVal2
static_assert(sizeof(AEGP_StreamVal2) == 32 && alignof(AEGP_StreamVal2) == 8,
              "AEGP_StreamVal2 size and alignment");
// AEGP_StreamVal2 is a union, so each member is pinned at offset 0 with its own size. The largest
// members, four_d and color at 32 bytes, set the union's size.
STRATOVA_PIN_FIELD(AEGP_StreamVal2, four_d, 0, 32);
STRATOVA_PIN_FIELD(AEGP_StreamVal2, three_d, 0, 24);
STRATOVA_PIN_FIELD(AEGP_StreamVal2, two_d, 0, 16);
STRATOVA_PIN_FIELD(AEGP_StreamVal2, one_d, 0, 8);
STRATOVA_PIN_FIELD(AEGP_StreamVal2, color, 0, 32);
STRATOVA_PIN_FIELD(AEGP_StreamVal2, arbH, 0, 8);
STRATOVA_PIN_FIELD(AEGP_StreamVal2, markerP, 0, 8);
// layer_id and mask_id are the only 4-byte members. All the others are at least 8.
STRATOVA_PIN_FIELD(AEGP_StreamVal2, layer_id, 0, 4);
STRATOVA_PIN_FIELD(AEGP_StreamVal2, mask_id, 0, 4);
STRATOVA_PIN_FIELD(AEGP_StreamVal2, mask, 0, 8);
STRATOVA_PIN_FIELD(AEGP_StreamVal2, text_documentH, 0, 8);

// AEGP_StreamValue2
static_assert(sizeof(AEGP_StreamValue2) == 40 && alignof(AEGP_StreamValue2) == 8,
              "AEGP_StreamValue2 size and alignment");
// streamH is 8 bytes. val follows at 8, and the record ends at 40.
STRATOVA_PIN_FIELD(AEGP_StreamValue2, streamH, 0, 8);
STRATOVA_PIN_FIELD(AEGP_StreamValue2, val, 8, 32);

// Suites: the slot of each function the module calls, the declared length and the version number.
static_assert(offsetof(PF_ANSICallbacksSuite1, sprintf) == 15 * 8);
// Each suite here is declared only up to its last pinned slot, so its length is that slot plus
// one. Here sprintf is at slot 15 of 16.
static_assert(sizeof(PF_ANSICallbacksSuite1) == 16 * 8);
// Suite version numbers are pinned on their own, because the number passed to AcquireSuite need
// not match the digit in the suite's name.
static_assert(kPFANSISuiteVersion1 == 1);
static_assert(offsetof(PF_WorldSuite2, PF_GetPixelFormat) == 2 * 8);
static_assert(sizeof(PF_WorldSuite2) == 3 * 8);
static_assert(kPFWorldSuiteVersion2 == 2);
// iterate_generic is the last of 5 slots, at slot 4.
static_assert(offsetof(PF_Iterate8Suite1, iterate_generic) == 4 * 8);
static_assert(sizeof(PF_Iterate8Suite1) == 5 * 8);
static_assert(kPFIterate8SuiteVersion1 == 1);
static_assert(offsetof(AEGP_UtilitySuite6, AEGP_StartUndoGroup) == 7 * 8);
static_assert(offsetof(AEGP_UtilitySuite6, AEGP_EndUndoGroup) == 8 * 8);
static_assert(offsetof(AEGP_UtilitySuite6, AEGP_RegisterWithAEGP) == 9 * 8);
static_assert(sizeof(AEGP_UtilitySuite6) == 10 * 8);
// The utility suite named 6 is requested as version 13, so the name's digit cannot stand in for
// the version.
static_assert(kAEGPUtilitySuiteVersion6 == 13);
// All four interface functions are pinned, at slots 0 to 3, so this suite is declared in full.
static_assert(offsetof(AEGP_PFInterfaceSuite1, AEGP_GetEffectLayer) == 0 * 8);
static_assert(offsetof(AEGP_PFInterfaceSuite1, AEGP_GetNewEffectForEffect) == 1 * 8);
static_assert(offsetof(AEGP_PFInterfaceSuite1, AEGP_ConvertEffectToCompTime) == 2 * 8);
static_assert(offsetof(AEGP_PFInterfaceSuite1, AEGP_GetEffectCamera) == 3 * 8);
static_assert(sizeof(AEGP_PFInterfaceSuite1) == 4 * 8);
static_assert(kAEGPPFInterfaceSuiteVersion1 == 1);
static_assert(offsetof(AEGP_LayerSuite9, AEGP_GetCompNumLayers) == 0 * 8);
static_assert(offsetof(AEGP_LayerSuite9, AEGP_GetCompLayerByIndex) == 1 * 8);
static_assert(offsetof(AEGP_LayerSuite9, AEGP_GetLayerSourceItem) == 4 * 8);
static_assert(offsetof(AEGP_LayerSuite9, AEGP_GetLayerParentComp) == 6 * 8);
static_assert(offsetof(AEGP_LayerSuite9, AEGP_GetLayerFlags) == 10 * 8);
static_assert(offsetof(AEGP_LayerSuite9, AEGP_SetLayerFlag) == 11 * 8);
static_assert(offsetof(AEGP_LayerSuite9, AEGP_GetLayerObjectType) == 28 * 8);
static_assert(offsetof(AEGP_LayerSuite9, AEGP_GetLayerToWorldXform) == 38 * 8);
static_assert(offsetof(AEGP_LayerSuite9, AEGP_GetLayerFromLayerID) == 45 * 8);
// AEGP_GetLayerFromLayerID at slot 45 is the last of the 46 declared slots. The unpinned slots
// before it still count toward every offset.
static_assert(sizeof(AEGP_LayerSuite9) == 46 * 8);
static_assert(kAEGPLayerSuiteVersion9 == 15);
// Two comp suites are declared, versions 26 and 25, with AEGP_GetItemFromComp at the same slot 1.
// Only CompSuite11 is declared out to AEGP_CreateNullInComp at slot 31.
static_assert(offsetof(AEGP_CompSuite12, AEGP_GetItemFromComp) == 1 * 8);
static_assert(sizeof(AEGP_CompSuite12) == 2 * 8);
static_assert(kAEGPCompSuiteVersion12 == 26);
static_assert(offsetof(AEGP_CompSuite11, AEGP_GetItemFromComp) == 1 * 8);
static_assert(offsetof(AEGP_CompSuite11, AEGP_CreateNullInComp) == 31 * 8);
static_assert(sizeof(AEGP_CompSuite11) == 32 * 8);
static_assert(kAEGPCompSuiteVersion11 == 25);
// The two item functions sit at slots 16 and 17, so the suite is 18 slots long.
static_assert(offsetof(AEGP_ItemSuite9, AEGP_GetItemDimensions) == 16 * 8);
static_assert(offsetof(AEGP_ItemSuite9, AEGP_GetItemPixelAspectRatio) == 17 * 8);
static_assert(sizeof(AEGP_ItemSuite9) == 18 * 8);
static_assert(kAEGPItemSuiteVersion9 == 14);
// Seven stream functions are pinned; the last, AEGP_SetExpression at slot 20, ends the 21-slot
// declaration.
static_assert(offsetof(AEGP_StreamSuite6, AEGP_GetNewLayerStream) == 3 * 8);
static_assert(offsetof(AEGP_StreamSuite6, AEGP_GetNewEffectStreamByIndex) == 5 * 8);
static_assert(offsetof(AEGP_StreamSuite6, AEGP_DisposeStream) == 7 * 8);
static_assert(offsetof(AEGP_StreamSuite6, AEGP_GetNewStreamValue) == 13 * 8);
static_assert(offsetof(AEGP_StreamSuite6, AEGP_DisposeStreamValue) == 14 * 8);
static_assert(offsetof(AEGP_StreamSuite6, AEGP_SetExpressionState) == 18 * 8);
static_assert(offsetof(AEGP_StreamSuite6, AEGP_SetExpression) == 20 * 8);
static_assert(sizeof(AEGP_StreamSuite6) == 21 * 8);
static_assert(kAEGPStreamSuiteVersion6 == 11);
// There are likewise two effect suites, versions 5 and 4, each with AEGP_DisposeEffect at slot 8
// of 9.
static_assert(offsetof(AEGP_EffectSuite5, AEGP_DisposeEffect) == 8 * 8);
static_assert(sizeof(AEGP_EffectSuite5) == 9 * 8);
static_assert(kAEGPEffectSuiteVersion5 == 5);
static_assert(offsetof(AEGP_EffectSuite4, AEGP_DisposeEffect) == 8 * 8);
static_assert(sizeof(AEGP_EffectSuite4) == 9 * 8);
static_assert(kAEGPEffectSuiteVersion4 == 4);

// Suites: the published signature of each function the module calls.
STRATOVA_PIN_SIGNATURE(PF_ANSICallbacksSuite1, sprintf, int (*)(A_char* arg1, const A_char* arg2, ...));
// The world pointer is const, and the format is written through the second argument.
STRATOVA_PIN_SIGNATURE(PF_WorldSuite2, PF_GetPixelFormat,
                       PF_Err (*)(const PF_EffectWorld* worldP, PF_PixelFormat* pixel_formatP));
// The callback's own four-argument function type is part of the compared type, so it must match as
// well.
STRATOVA_PIN_SIGNATURE(PF_Iterate8Suite1, iterate_generic,
                       PF_Err (*)(A_long iterationsL, void* refconPV,
                                  PF_Err (*fn_func)(void* refconPV, A_long thread_indexL, A_long i,
                                                    A_long iterationsL)));
STRATOVA_PIN_SIGNATURE(AEGP_UtilitySuite6, AEGP_StartUndoGroup, A_Err (*)(const A_char* undo_nameZ));
// In C++ an empty parameter list means no arguments, which matches the published signature.
STRATOVA_PIN_SIGNATURE(AEGP_UtilitySuite6, AEGP_EndUndoGroup, A_Err (*)());
STRATOVA_PIN_SIGNATURE(AEGP_UtilitySuite6, AEGP_RegisterWithAEGP,
                       A_Err (*)(AEGP_GlobalRefcon global_refcon, const A_char* plugin_nameZ,
                                 AEGP_PluginID* plugin_id));
STRATOVA_PIN_SIGNATURE(AEGP_PFInterfaceSuite1, AEGP_GetEffectLayer,
                       A_Err (*)(PF_ProgPtr effect_pp_ref, AEGP_LayerH* layerPH));
STRATOVA_PIN_SIGNATURE(AEGP_PFInterfaceSuite1, AEGP_GetNewEffectForEffect,
                       A_Err (*)(AEGP_PluginID aegp_plugin_id, PF_ProgPtr effect_pp_ref,
                                 AEGP_EffectRefH* effect_refPH));
STRATOVA_PIN_SIGNATURE(AEGP_PFInterfaceSuite1, AEGP_ConvertEffectToCompTime,
                       A_Err (*)(PF_ProgPtr effect_pp_ref, A_long what_timeL, A_u_long time_scaleLu,
                                 A_Time* comp_timePT));
STRATOVA_PIN_SIGNATURE(AEGP_PFInterfaceSuite1, AEGP_GetEffectCamera,
                       A_Err (*)(PF_ProgPtr effect_pp_ref, const A_Time* comp_timePT,
                                 AEGP_LayerH* camera_layerPH));
STRATOVA_PIN_SIGNATURE(AEGP_LayerSuite9, AEGP_GetCompNumLayers,
                       A_Err (*)(AEGP_CompH compH, A_long* num_layersPL));
STRATOVA_PIN_SIGNATURE(AEGP_LayerSuite9, AEGP_GetCompLayerByIndex,
                       A_Err (*)(AEGP_CompH compH, A_long layer_indexL, AEGP_LayerH* layerPH));
STRATOVA_PIN_SIGNATURE(AEGP_LayerSuite9, AEGP_GetLayerSourceItem,
                       A_Err (*)(AEGP_LayerH layerH, AEGP_ItemH* source_itemPH));
STRATOVA_PIN_SIGNATURE(AEGP_LayerSuite9, AEGP_GetLayerParentComp,
                       A_Err (*)(AEGP_LayerH layerH, AEGP_CompH* compPH));
STRATOVA_PIN_SIGNATURE(AEGP_LayerSuite9, AEGP_GetLayerFlags,
                       A_Err (*)(AEGP_LayerH layerH, AEGP_LayerFlags* layer_flagsP));
STRATOVA_PIN_SIGNATURE(AEGP_LayerSuite9, AEGP_SetLayerFlag,
                       A_Err (*)(AEGP_LayerH layerH, AEGP_LayerFlags single_flag, A_Boolean valueB));
STRATOVA_PIN_SIGNATURE(AEGP_LayerSuite9, AEGP_GetLayerObjectType,
                       A_Err (*)(AEGP_LayerH layerH, AEGP_ObjectType* object_type));
STRATOVA_PIN_SIGNATURE(AEGP_LayerSuite9, AEGP_GetLayerToWorldXform,
                       A_Err (*)(AEGP_LayerH aegp_layerH, const A_Time* comp_timeP, A_Matrix4* transform));
STRATOVA_PIN_SIGNATURE(AEGP_LayerSuite9, AEGP_GetLayerFromLayerID,
                       A_Err (*)(AEGP_CompH parent_compH, AEGP_LayerIDVal id, AEGP_LayerH* layerPH));
STRATOVA_PIN_SIGNATURE(AEGP_CompSuite12, AEGP_GetItemFromComp,
                       A_Err (*)(AEGP_CompH compH, AEGP_ItemH* itemPH));
STRATOVA_PIN_SIGNATURE(AEGP_CompSuite11, AEGP_GetItemFromComp,
                       A_Err (*)(AEGP_CompH compH, AEGP_ItemH* itemPH));
STRATOVA_PIN_SIGNATURE(AEGP_CompSuite11, AEGP_CreateNullInComp,
                       A_Err (*)(const A_UTF16Char* utf_nameZ, AEGP_CompH parent_compH,
                                 const A_Time* durationPT0, AEGP_LayerH* new_null_solidPH));
STRATOVA_PIN_SIGNATURE(AEGP_ItemSuite9, AEGP_GetItemDimensions,
                       A_Err (*)(AEGP_ItemH itemH, A_long* widthPL, A_long* heightPL));
STRATOVA_PIN_SIGNATURE(AEGP_ItemSuite9, AEGP_GetItemPixelAspectRatio,
                       A_Err (*)(AEGP_ItemH itemH, A_Ratio* pix_aspect_ratioPRt));
STRATOVA_PIN_SIGNATURE(AEGP_StreamSuite6, AEGP_GetNewLayerStream,
                       A_Err (*)(AEGP_PluginID aegp_plugin_id, AEGP_LayerH layerH,
                                 AEGP_LayerStream which_stream, AEGP_StreamRefH* streamPH));
STRATOVA_PIN_SIGNATURE(AEGP_StreamSuite6, AEGP_GetNewEffectStreamByIndex,
                       A_Err (*)(AEGP_PluginID aegp_plugin_id, AEGP_EffectRefH effect_refH,
                                 PF_ParamIndex param_index, AEGP_StreamRefH* streamPH));
STRATOVA_PIN_SIGNATURE(AEGP_StreamSuite6, AEGP_DisposeStream, A_Err (*)(AEGP_StreamRefH streamH));
// Six arguments in the published order, including a single-byte A_Boolean between the time pointer
// and the value pointer.
STRATOVA_PIN_SIGNATURE(AEGP_StreamSuite6, AEGP_GetNewStreamValue,
                       A_Err (*)(AEGP_PluginID aegp_plugin_id, AEGP_StreamRefH streamH,
                                 AEGP_LTimeMode time_mode, const A_Time* timePT, A_Boolean pre_expressionB,
                                 AEGP_StreamValue2* valueP));
STRATOVA_PIN_SIGNATURE(AEGP_StreamSuite6, AEGP_DisposeStreamValue, A_Err (*)(AEGP_StreamValue2* valueP));
STRATOVA_PIN_SIGNATURE(AEGP_StreamSuite6, AEGP_SetExpressionState,
                       A_Err (*)(AEGP_PluginID aegp_plugin_id, AEGP_StreamRefH streamH, A_Boolean enabledB));
STRATOVA_PIN_SIGNATURE(AEGP_StreamSuite6, AEGP_SetExpression,
                       A_Err (*)(AEGP_PluginID aegp_plugin_id, AEGP_StreamRefH streamH,
                                 const A_UTF16Char* expressionP));
STRATOVA_PIN_SIGNATURE(AEGP_EffectSuite5, AEGP_DisposeEffect, A_Err (*)(AEGP_EffectRefH effect_refH));
STRATOVA_PIN_SIGNATURE(AEGP_EffectSuite4, AEGP_DisposeEffect, A_Err (*)(AEGP_EffectRefH effect_refH));

// Constants.
static_assert(PF_PixelFormat_ARGB32 == 1650946657u && PF_PixelFormat_ARGB64 == 909206881u &&
              PF_PixelFormat_ARGB128 == 842229089u);
static_assert(PF_APPL_ID_AE == 1180193859 && PF_APPL_ID_PREMIERE == 1349668210);

#undef STRATOVA_PIN_FIELD
#undef STRATOVA_PIN_SIGNATURE
