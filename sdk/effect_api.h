// Our own declarations of the host's effect plug-in interface: the records, command codes, flags, error
// codes and callbacks under the host's public names. Every record the module or the simulated host touches
// is declared whole, field by field in the published order, and pinned to the published 64-bit layout by
// the static_asserts in sdk/layout_checks.h, so a wrong declaration cannot compile.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(_WIN32)
// extern "C" keeps the exported name unmangled, so a host looking up the entry point by its plain
// name finds it. On Windows, __declspec(dllexport) puts the symbol in the DLL's export table.
#define STRATOVA_EXPORT extern "C" __declspec(dllexport)
#else
// On other platforms, default visibility keeps the symbol exported even when the build hides
// symbols by default.
#define STRATOVA_EXPORT extern "C" __attribute__((visibility("default")))
#endif

// Each scalar is a fixed-width type, so its size is the same on every compiler. The checks in
// sdk/layout_checks.h depend on this.
typedef int32_t A_long;
typedef uint32_t A_u_long;
typedef int16_t A_short;
typedef uint16_t A_u_short;
typedef char A_char;
typedef unsigned char A_u_char;
// The boolean types are single bytes rather than bool, so records holding them keep their
// published one-byte fields.
typedef unsigned char A_Boolean;
typedef uint16_t A_UTF16Char;
typedef int32_t A_Err;
typedef double A_FpLong;
typedef float A_FpShort;
typedef A_long A_AppID;

typedef A_long PF_Err;
typedef A_long PF_Fixed;     // 16.16 fixed point
typedef A_u_long PF_UFixed;  // unsigned 16.16 fixed point
typedef A_FpLong PF_FpLong;
typedef A_FpShort PF_FpShort;
typedef A_long PF_ParamIndex;
typedef A_long PF_ParamValue;
typedef unsigned char PF_Boolean;
typedef uint32_t PF_PixelFormat;
typedef A_long PF_Quality;
typedef A_long PF_Field;
typedef A_long PF_InFlags;
typedef A_long PF_OutFlags;
typedef A_long PF_OutFlags2;
typedef A_long PF_ChangeFlags;
// A handle is a pointer to a pointer: the block it refers to is reached through one more
// indirection.
typedef void** PF_Handle;

typedef struct _PF_ProgPtr* PF_ProgPtr;  // the host's reference to one effect instance
typedef struct _PF_LayerAudio* PF_LayerAudio;
typedef void* PF_SndSamplePtr;
struct PF_CustomUIInfo;
struct _PF_UtilCallbacks;
struct SPBasicSuite;

// Commands.
enum {
  // Command codes are passed as PF_Cmd. Every value is written out rather than left to counting,
  // so the numbering cannot shift if an entry is removed.
  PF_Cmd_ABOUT = 0,
  PF_Cmd_GLOBAL_SETUP = 1,
  // Code 2 has a name of its own, so the commands after it keep their numbers.
  PF_Cmd_UNUSED_0 = 2,
  PF_Cmd_GLOBAL_SETDOWN = 3,
  PF_Cmd_PARAMS_SETUP = 4,
  PF_Cmd_SEQUENCE_SETUP = 5,
  PF_Cmd_SEQUENCE_RESETUP = 6,
  PF_Cmd_SEQUENCE_FLATTEN = 7,
  PF_Cmd_SEQUENCE_SETDOWN = 8,
  PF_Cmd_DO_DIALOG = 9,
  PF_Cmd_FRAME_SETUP = 10,
  PF_Cmd_RENDER = 11,
  PF_Cmd_FRAME_SETDOWN = 12,
  PF_Cmd_USER_CHANGED_PARAM = 13,
};
typedef A_long PF_Cmd;

// Error codes.
enum {
  // Success is 0, which is what applyTheEffect compares against. Any other value is treated as a
  // failure.
  PF_Err_NONE = 0,
  PF_Err_OUT_OF_MEMORY = 4,
  PF_Err_INTERNAL_STRUCT_DAMAGED = 512,
  PF_Err_INVALID_INDEX = 513,
  PF_Err_UNRECOGNIZED_PARAM_TYPE = 514,
  PF_Err_INVALID_CALLBACK = 515,
  PF_Err_BAD_CALLBACK_PARAM = 516,
};

// Output flags.
enum {
  // Output flags are single bits to be combined with OR in PF_OutData::out_flags. For example,
  // DEEP_COLOR_AWARE is bit 25.
  PF_OutFlag_NONE = 0,
  PF_OutFlag_NON_PARAM_VARY = 1L << 2,
  PF_OutFlag_DEEP_COLOR_AWARE = 1L << 25,
};
enum {
  // These bits belong to the second flag word, out_flags2, and are numbered independently of the
  // first.
  PF_OutFlag2_NONE = 0,
  PF_OutFlag2_I_USE_3D_CAMERA = 1L << 1,
  PF_OutFlag2_SUPPORTS_THREADED_RENDERING = 1L << 27,
};

// Parameter types.
enum {
  // Type codes are stored in PF_ParamDef::param_type. The numbering has gaps, so the values are
  // not indices.
  PF_Param_LAYER = 0,
  PF_Param_SLIDER = 1,
  PF_Param_FIX_SLIDER = 2,
  PF_Param_ANGLE = 3,
  PF_Param_CHECKBOX = 4,
  PF_Param_COLOR = 5,
  PF_Param_POINT = 6,
  PF_Param_POPUP = 7,
  PF_Param_FLOAT_SLIDER = 10,
  PF_Param_GROUP_START = 13,
  PF_Param_GROUP_END = 14,
  PF_Param_BUTTON = 15,
};
typedef A_long PF_ParamType;

// A single bit in PF_ParamDef::flags.
enum { PF_ParamFlag_SUPERVISE = 1L << 6 };
typedef A_long PF_ParamFlags;
typedef A_long PF_ParamUIFlags;

enum { PF_ValueDisplayFlag_NONE = 0, PF_ValueDisplayFlag_PERCENT = 1 };
typedef A_short PF_ValueDisplayFlags;
typedef A_short PF_Precision;
typedef A_long PF_FSliderFlags;

// These are the values of a layer parameter's dephault. setUpScene uses PF_LayerDefault_NONE as
// the effect's source layer when a scene has no source.
enum { PF_LayerDefault_MYSELF = -1, PF_LayerDefault_NONE = 0 };

// The limits count characters only. Each name or message array declared from them adds one byte
// for the terminating zero.
enum { PF_MAX_EFFECT_NAME_LEN = 31, PF_MAX_EFFECT_PARAM_NAME_LEN = 31, PF_MAX_EFFECT_MSG_LEN = 255 };

// Host application identifiers: four characters, the first in the high byte.
enum : A_AppID { PF_APPL_ID_AE = 0x46585443 /* 'FXTC' */, PF_APPL_ID_PREMIERE = 0x50724D72 /* 'PrMr' */ };

// Pixel formats: four characters that read "argb", "ae16" and "ae32" in memory (the first in the low byte).
enum : PF_PixelFormat {
  PF_PixelFormat_ARGB32 = 0x62677261,
  PF_PixelFormat_ARGB64 = 0x36316561,
  PF_PixelFormat_ARGB128 = 0x32336561,
};

// Two shorts, giving the smallest alignment, 2, among the records pinned in sdk/layout_checks.h.
typedef struct {
  A_short major;
  A_short minor;
} PF_SpecVersion;

// The numerator is signed and the denominator unsigned, both 4 bytes.
typedef struct {
  A_long num;
  A_u_long den;
} PF_RationalScale;

typedef struct {
  A_long left, top, right, bottom;
} PF_LRect;
typedef PF_LRect PF_Rect;
typedef PF_LRect PF_UnionableRect;

typedef struct {
  A_long h, v;
} PF_Point;

typedef A_short PF_SoundChannels;
typedef A_short PF_SoundFormat;
typedef A_short PF_SoundSampleSize;
// A double followed by three shorts makes 14 bytes, padded to 16 by the double's alignment.
typedef struct {
  PF_FpLong rateF;
  PF_SoundChannels num_channels;
  PF_SoundFormat format;
  PF_SoundSampleSize sample_size;
} PF_SoundFormatInfo;

typedef struct {
  PF_SoundFormatInfo fi;
  A_long num_samples;
  void* dataP;
} PF_SoundWorld;

// One byte per channel, in memory order alpha, red, green, blue.
typedef struct {
  A_u_char alpha, red, green, blue;
} PF_Pixel;
typedef PF_Pixel* PF_PixelPtr;

typedef A_long PF_WorldFlags;
// World flags are bits, so several can be combined in world_flags.
enum { PF_WorldFlag_DEEP = 1L << 0, PF_WorldFlag_WRITEABLE = 1L << 1 };

// An image: the effect's input and output, and the value of a layer parameter.
typedef struct PF_LayerDef {
  // The two leading reserved pointers hold the published offsets: world_flags at 16 and data at
  // 24.
  void* reserved0;
  void* reserved1;
  PF_WorldFlags world_flags;
  PF_PixelPtr data;  // pixels, or null (for instance a layer parameter set to no layer)
  A_long rowbytes;   // bytes from the start of one row to the next
  A_long width;
  A_long height;
  PF_UnionableRect extent_hint;
  void* platform_ref;
  A_long reserved_long1;
  void* reserved_long4;
  // A ratio embedded by value, whose alignment of 4 lets it follow reserved_long4 without padding.
  PF_RationalScale pix_aspect_ratio;
  void* reserved_long2;
  A_long origin_x;
  A_long origin_y;
  A_long reserved_long3;
  A_long dephault;  // layer parameters: PF_LayerDefault_MYSELF or PF_LayerDefault_NONE
} PF_LayerDef;
typedef PF_LayerDef PF_EffectWorld;

// Declared field by field in the published order. The compiler's own padding, such as the three
// bytes after useExponent, then matches the published offsets.
typedef struct {
  PF_FpLong value;
  PF_FpLong phase;
  A_char value_desc[32];
  PF_FpShort valid_min, valid_max;
  PF_FpShort slider_min, slider_max;
  PF_FpShort dephault;
  PF_Precision precision;
  PF_ValueDisplayFlags display_flags;
  PF_FSliderFlags fs_flags;
  PF_FpShort curve_tolerance;
  PF_Boolean useExponent;
  PF_FpShort exponent;
} PF_FloatSliderDef;

typedef struct {
  PF_Fixed value;
  PF_Fixed dephault;
  PF_Fixed valid_min, valid_max;
} PF_AngleDef;

typedef struct {
  PF_ParamValue value;
  PF_Boolean dephault;
  A_char reserved;
  A_short reserved1;
  // A union with one member keeps the published access path, u.nameptr. Its pointer puts the
  // record at 8-byte alignment.
  union {
    const A_char* nameptr;
  } u;
} PF_CheckBoxDef;

typedef struct {
  PF_ParamValue value;
  A_short num_choices;
  A_short dephault;
  union {
    const A_char* namesptr;
  } u;
} PF_PopupDef;

typedef struct {
  PF_ParamValue value;
  union {
    const A_char* namesptr;
  } u;
} PF_ButtonDef;

// Parameter kinds the module never declares nor reads: held as storage of their published size, so that
// the union they share with the others has its published size.
typedef struct {
  // Each byte array with alignas gives its kind the published size and alignment without naming
  // its fields. PF_SliderDef is 88 bytes aligned to 4.
  alignas(4) A_u_char bytes[88];
} PF_SliderDef;
typedef struct {
  alignas(4) A_u_char bytes[92];
} PF_FixedSliderDef;
typedef struct {
  // Colour is declared with its fields: a value pixel and a default pixel, 8 bytes in all.
  PF_Pixel value;
  PF_Pixel dephault;
} PF_ColorDef;
typedef struct {
  alignas(4) A_u_char bytes[20];
} PF_PointDef;
typedef struct {
  alignas(8) A_u_char bytes[32];
} PF_ArbitraryDef;
typedef struct {
  alignas(4) A_u_char bytes[12];
} PF_PathDef;
typedef struct {
  alignas(8) A_u_char bytes[64];
} PF_Point3DDef;

// Every member starts at offset 0. The union takes the size of the largest, the 120-byte
// PF_LayerDef.
typedef union {
  PF_LayerDef ld;
  PF_SliderDef sd;
  PF_FixedSliderDef fd;
  PF_AngleDef ad;
  PF_CheckBoxDef bd;
  PF_ColorDef cd;
  PF_PointDef td;
  PF_PopupDef pd;
  PF_FloatSliderDef fs_d;
  PF_ArbitraryDef arb_d;
  PF_PathDef path_d;
  PF_ButtonDef button_d;
  PF_Point3DDef point3d_d;
} PF_ParamDefUnion;

typedef struct PF_ParamDef {
  // id and change_flags share the record's first 4 bytes, so writing one overwrites the other.
  union {
    A_long id;
    PF_ChangeFlags change_flags;
  } uu;
  PF_ParamUIFlags ui_flags;
  A_short ui_width;
  A_short ui_height;
  PF_ParamType param_type;
  // Up to 31 characters plus the terminating zero.
  A_char name[PF_MAX_EFFECT_PARAM_NAME_LEN + 1];
  PF_ParamFlags flags;
  A_long unused;
  PF_ParamDefUnion u;
} PF_ParamDef;
typedef PF_ParamDef* PF_ParamDefPtr;
// A parameter list is an array of pointers to parameter records, not an array of the records
// themselves.
typedef PF_ParamDef** PF_ParamList;

// Callbacks the host hands to every command.
typedef struct {
  // A parameter is read at a moment given as what_time together with time_step and time_scale, all
  // passed as integers.
  PF_Err (*checkout_param)(PF_ProgPtr effect_ref, PF_ParamIndex index, A_long what_time, A_long time_step,
                           A_u_long time_scale, PF_ParamDef* param);
  PF_Err (*checkin_param)(PF_ProgPtr effect_ref, PF_ParamDef* param);
  PF_Err (*add_param)(PF_ProgPtr effect_ref, PF_ParamIndex index, PF_ParamDefPtr def);
  PF_Err (*abort)(PF_ProgPtr effect_ref);
  PF_Err (*progress)(PF_ProgPtr effect_ref, A_long current, A_long total);
  PF_Err (*register_ui)(PF_ProgPtr effect_ref, PF_CustomUIInfo* cust_info);
  PF_Err (*checkout_layer_audio)(PF_ProgPtr effect_ref, PF_ParamIndex index, A_long start_time,
                                 A_long duration, A_u_long time_scale, PF_UFixed rate,
                                 A_long bytes_per_sample, A_long num_channels, A_long fmt_signed,
                                 PF_LayerAudio* audio);
  PF_Err (*checkin_layer_audio)(PF_ProgPtr effect_ref, PF_LayerAudio audio);
  PF_Err (*get_audio_data)(PF_ProgPtr effect_ref, PF_LayerAudio audio, PF_SndSamplePtr* data0,
                           A_long* num_samples0, PF_UFixed* rate0, A_long* bytes_per_sample0,
                           A_long* num_channels0, A_long* fmt_signed0);
  // Reserved pointer slots, 3 and then 10, bring the record to its published 176 bytes.
  void* reserved_str[3];
  void* reserved[10];
} PF_InteractCallbacks;

typedef struct PF_InData {
  // The callbacks are embedded by value at the start of PF_InData, not held through a pointer.
  PF_InteractCallbacks inter;
  struct _PF_UtilCallbacks* utils;
  PF_ProgPtr effect_ref;
  PF_Quality quality;
  PF_SpecVersion version;
  A_long serial_num;
  A_AppID appl_id;
  A_long num_params;
  A_long reserved;
  A_long what_cpu;
  A_long what_fpu;
  A_long current_time;
  A_long time_step;
  A_long total_time;
  A_long local_time_step;
  A_u_long time_scale;
  PF_Field field;
  PF_Fixed shutter_angle;
  A_long width;
  A_long height;
  PF_Rect extent_hint;
  A_long output_origin_x;
  A_long output_origin_y;
  PF_RationalScale downsample_x;
  PF_RationalScale downsample_y;
  PF_RationalScale pixel_aspect_ratio;
  PF_InFlags in_flags;
  // PF_InData and PF_OutData each carry the global, sequence and frame data handles.
  PF_Handle global_data;
  PF_Handle sequence_data;
  PF_Handle frame_data;
  A_long start_sampL;
  A_long dur_sampL;
  A_long total_sampL;
  PF_SoundWorld src_snd;
  // A pointer to the basic suite declared in sdk/basic_suite.h, through which the module acquires
  // the other suites by name and version.
  SPBasicSuite* pica_basicP;
  A_long pre_effect_source_origin_x;
  A_long pre_effect_source_origin_y;
  PF_Fixed shutter_phase;
} PF_InData;

typedef struct PF_OutData {
  A_u_long my_version;
  // Up to 31 characters of name plus the terminator.
  A_char name[PF_MAX_EFFECT_NAME_LEN + 1];
  PF_Handle global_data;
  A_long num_params;
  PF_Handle sequence_data;
  A_long flat_sdata_size;
  PF_Handle frame_data;
  A_long width;
  A_long height;
  PF_Point origin;
  PF_OutFlags out_flags;
  // Up to 255 characters of message plus the terminator.
  A_char return_msg[PF_MAX_EFFECT_MSG_LEN + 1];
  A_long start_sampL;
  A_long dur_sampL;
  PF_SoundWorld dest_snd;
  PF_OutFlags2 out_flags2;
} PF_OutData;

typedef struct {
  PF_ParamIndex param_index;
} PF_UserChangedParamExtra;

// The module's single entry point receives every command. It gets the in and out records, the
// array of parameter pointers, the output world, and an extra pointer whose meaning depends on the
// command.
typedef PF_Err (*PF_EffectMainFunc)(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data,
                                    PF_ParamDef* params[], PF_LayerDef* output, void* extra);
