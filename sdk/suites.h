// The host suites the module uses, with their names and versions, and the AEGP types they pass.
#pragma once

#include "sdk/basic_suite.h"
#include "sdk/effect_api.h"

typedef A_long AEGP_PluginID;
typedef void* AEGP_GlobalRefcon;
typedef struct _AEGP_LayerH* AEGP_LayerH;
typedef struct _AEGP_CompH* AEGP_CompH;
typedef struct _AEGP_ItemH* AEGP_ItemH;
typedef struct _AEGP_StreamRefH* AEGP_StreamRefH;
typedef struct _AEGP_EffectRefH* AEGP_EffectRefH;
typedef A_long AEGP_LayerIDVal;

typedef struct {
  A_long value;
  A_u_long scale;
} A_Time;

typedef struct {
  A_long num;
  A_u_long den;
} A_Ratio;

// A 4 x 4 matrix in row-vector form: rows 0-2 are the layer's axes, row 3 its position.
typedef struct {
  A_FpLong mat[4][4];
} A_Matrix4;

typedef A_long AEGP_ObjectType;
enum {
  AEGP_ObjectType_NONE = -1,
  AEGP_ObjectType_AV = 0,
  AEGP_ObjectType_LIGHT = 1,
  AEGP_ObjectType_CAMERA = 2
};

typedef A_long AEGP_LayerFlags;
enum { AEGP_LayerFlag_VIDEO_ACTIVE = 1L << 0, AEGP_LayerFlag_LAYER_IS_3D = 1L << 11 };

typedef A_long AEGP_LayerStream;
enum { AEGP_LayerStream_ZOOM = 11 };

typedef A_long AEGP_LTimeMode;
enum { AEGP_LTimeMode_LayerTime = 0, AEGP_LTimeMode_CompTime = 1 };

typedef A_FpLong AEGP_OneDVal;
typedef struct {
  A_FpLong x, y, z;
} AEGP_ThreeDVal;

typedef union {
  AEGP_ThreeDVal three_d;
  AEGP_OneDVal one_d;
  AEGP_LayerIDVal layer_id;
} AEGP_StreamVal2;

typedef struct {
  AEGP_StreamRefH streamH;
  AEGP_StreamVal2 val;
} AEGP_StreamValue2;

#define kPFANSISuite "PF ANSI Suite"
#define kPFANSISuiteVersion1 1
typedef struct {
  A_long (*sprintf)(A_char* buffer, const A_char* format, ...);
} PF_ANSICallbacksSuite1;

#define kPFWorldSuite "PF World Suite"
#define kPFWorldSuiteVersion2 2
typedef struct {
  PF_Err (*PF_GetPixelFormat)(const PF_EffectWorld* world, PF_PixelFormat* pixel_format);
} PF_WorldSuite2;

#define kPFIterate8Suite "PF Iterate8 Suite"
#define kPFIterate8SuiteVersion1 1
typedef struct {
  // Calls fn_func(refcon, thread_index, i, iterations) for every i in [0, iterations), on the host's threads.
  PF_Err (*iterate_generic)(A_long iterations, void* refcon,
                            PF_Err (*fn_func)(void* refcon, A_long thread_index, A_long i, A_long iterations));
} PF_Iterate8Suite1;

#define kAEGPUtilitySuite "AEGP Utility Suite"
#define kAEGPUtilitySuiteVersion 13
typedef struct {
  A_Err (*AEGP_RegisterWithAEGP)(AEGP_GlobalRefcon global_refcon, const A_char* plugin_name,
                                 AEGP_PluginID* plugin_id);
  A_Err (*AEGP_StartUndoGroup)(const A_char* undo_name);
  A_Err (*AEGP_EndUndoGroup)(void);
} AEGP_UtilitySuite;

#define kAEGPPFInterfaceSuite "AEGP PF Interface Suite"
#define kAEGPPFInterfaceSuiteVersion 1
typedef struct {
  A_Err (*AEGP_GetEffectLayer)(PF_ProgPtr effect_ref, AEGP_LayerH* layer);
  A_Err (*AEGP_GetNewEffectForEffect)(AEGP_PluginID plugin_id, PF_ProgPtr effect_ref,
                                      AEGP_EffectRefH* effect);
  A_Err (*AEGP_ConvertEffectToCompTime)(PF_ProgPtr effect_ref, A_long what_time, A_u_long time_scale,
                                        A_Time* comp_time);
  A_Err (*AEGP_GetEffectCamera)(PF_ProgPtr effect_ref, const A_Time* comp_time, AEGP_LayerH* camera_layer);
} AEGP_PFInterfaceSuite;

#define kAEGPLayerSuite "AEGP Layer Suite"
#define kAEGPLayerSuiteVersion 15
typedef struct {
  A_Err (*AEGP_GetCompNumLayers)(AEGP_CompH comp, A_long* num_layers);
  A_Err (*AEGP_GetCompLayerByIndex)(AEGP_CompH comp, A_long layer_index, AEGP_LayerH* layer);
  A_Err (*AEGP_GetLayerSourceItem)(AEGP_LayerH layer, AEGP_ItemH* source_item);
  A_Err (*AEGP_GetLayerParentComp)(AEGP_LayerH layer, AEGP_CompH* comp);
  A_Err (*AEGP_GetLayerFlags)(AEGP_LayerH layer, AEGP_LayerFlags* layer_flags);
  A_Err (*AEGP_SetLayerFlag)(AEGP_LayerH layer, AEGP_LayerFlags single_flag, A_Boolean value);
  A_Err (*AEGP_GetLayerToWorldXform)(AEGP_LayerH layer, const A_Time* comp_time, A_Matrix4* transform);
  A_Err (*AEGP_GetLayerObjectType)(AEGP_LayerH layer, AEGP_ObjectType* object_type);
  A_Err (*AEGP_GetLayerFromLayerID)(AEGP_CompH comp, AEGP_LayerIDVal id, AEGP_LayerH* layer);
} AEGP_LayerSuite;

#define kAEGPCompSuite "AEGP Comp Suite"
#define kAEGPCompSuiteVersionForQueries 26
#define kAEGPCompSuiteVersionForNull 25
typedef struct {
  A_Err (*AEGP_GetItemFromComp)(AEGP_CompH comp, AEGP_ItemH* item);
  A_Err (*AEGP_CreateNullInComp)(const A_UTF16Char* null_name, AEGP_CompH comp, const A_Time* duration,
                                 AEGP_LayerH* new_null);
} AEGP_CompSuite;

#define kAEGPItemSuite "AEGP Item Suite"
#define kAEGPItemSuiteVersion 14
typedef struct {
  A_Err (*AEGP_GetItemDimensions)(AEGP_ItemH item, A_long* width, A_long* height);
  A_Err (*AEGP_GetItemPixelAspectRatio)(AEGP_ItemH item, A_Ratio* pix_aspect_ratio);
} AEGP_ItemSuite;

#define kAEGPStreamSuite "AEGP Stream Suite"
#define kAEGPStreamSuiteVersion 11
typedef struct {
  A_Err (*AEGP_GetNewLayerStream)(AEGP_PluginID plugin_id, AEGP_LayerH layer, AEGP_LayerStream which_stream,
                                  AEGP_StreamRefH* stream);
  A_Err (*AEGP_GetNewEffectStreamByIndex)(AEGP_PluginID plugin_id, AEGP_EffectRefH effect,
                                          PF_ParamIndex param_index, AEGP_StreamRefH* stream);
  A_Err (*AEGP_DisposeStream)(AEGP_StreamRefH stream);
  A_Err (*AEGP_GetNewStreamValue)(AEGP_PluginID plugin_id, AEGP_StreamRefH stream, AEGP_LTimeMode time_mode,
                                  const A_Time* time, A_Boolean pre_expression, AEGP_StreamValue2* value);
  A_Err (*AEGP_DisposeStreamValue)(AEGP_StreamValue2* value);
  A_Err (*AEGP_SetExpressionState)(AEGP_PluginID plugin_id, AEGP_StreamRefH stream, A_Boolean enabled);
  A_Err (*AEGP_SetExpression)(AEGP_PluginID plugin_id, AEGP_StreamRefH stream, const A_UTF16Char* expression);
} AEGP_StreamSuite;

#define kAEGPEffectSuite "AEGP Effect Suite"
#define kAEGPEffectSuiteVersionForQueries 5
#define kAEGPEffectSuiteVersionForNull 4
typedef struct {
  A_Err (*AEGP_DisposeEffect)(AEGP_EffectRefH effect);
} AEGP_EffectSuite;
