// The host suites the module acquires, each under its published versioned name with every function slot
// up to the last one the module calls, in the published order. Slots the module never calls are declared as
// UnusedSlot: only their place counts. The static_asserts in sdk/layout_checks.h pin each called slot.
#pragma once

#include "sdk/basic_suite.h"
#include "sdk/effect_api.h"

// A function slot of a suite that the module never calls (its real type does not matter to the layout).
typedef void (*UnusedSlot)(void);

// Each handle here points to an incomplete struct, so the module can hand it from one suite call
// to the next but never look inside it. The separate struct tags stop a layer handle from being
// passed where a comp or item handle is expected.
typedef A_long AEGP_PluginID;
typedef void* AEGP_GlobalRefcon;
typedef struct _AEGP_LayerH* AEGP_LayerH;
typedef struct _AEGP_CompH* AEGP_CompH;
typedef struct _AEGP_ItemH* AEGP_ItemH;
typedef struct _AEGP_StreamRefH* AEGP_StreamRefH;
typedef struct _AEGP_EffectRefH* AEGP_EffectRefH;
typedef struct _AEGP_MarkerVal* AEGP_MarkerValP;
// These two are handles (pointer to pointer), unlike the single-pointer handles above, and
// AEGP_ArbBlockVal is one too. Only their pointer size counts for the union below.
typedef struct _AEGP_MaskOutlineVal** AEGP_MaskOutlineValH;
typedef struct _AEGP_TextDocument** AEGP_TextDocumentH;
typedef void** AEGP_ArbBlockVal;
typedef A_long AEGP_LayerIDVal;
typedef A_long AEGP_MaskIDVal;

// A time is value / scale seconds: value 48 with scale 24 is 2 seconds.
typedef struct {
  A_long value;
  A_u_long scale;
} A_Time;

// A ratio is num / den; a pixel aspect of 1 / 1 means square pixels.
typedef struct {
  A_long num;
  A_u_long den;
} A_Ratio;

// A 4 x 4 matrix in row-vector form: rows 0-2 are the layer's axes, row 3 its position.
typedef struct {
  // In row-vector form a point (x, y, z, 1) maps to x·row0 + y·row1 + z·row2 + row3. So the
  // translation is read from mat[3][0..2], not from the last column.
  A_FpLong mat[4][4];
} A_Matrix4;

// The type is a signed A_long because NONE is -1.
typedef A_long AEGP_ObjectType;
enum {
  AEGP_ObjectType_NONE = -1,
  AEGP_ObjectType_AV = 0,
  AEGP_ObjectType_LIGHT = 1,
  AEGP_ObjectType_CAMERA = 2
};

typedef A_long AEGP_LayerFlags;
// The flags are single bits, so several can share one A_long. LAYER_IS_3D is bit 11, value 2048,
// and is tested with &. AEGP_SetLayerFlag takes one of these bits at a time.
enum { AEGP_LayerFlag_VIDEO_ACTIVE = 1L << 0, AEGP_LayerFlag_LAYER_IS_3D = 1L << 11 };

typedef A_long AEGP_LayerStream;
// AEGP_GetNewLayerStream takes this as which_stream.
enum { AEGP_LayerStream_ZOOM = 11 };

typedef A_long AEGP_LTimeMode;
// The time mode tells AEGP_GetNewStreamValue whether its timePT is layer time or comp time.
enum { AEGP_LTimeMode_LayerTime = 0, AEGP_LTimeMode_CompTime = 1 };

typedef A_FpLong AEGP_OneDVal;
typedef struct {
  A_FpLong x, y;
} AEGP_TwoDVal;
typedef struct {
  A_FpLong x, y, z;
} AEGP_ThreeDVal;
typedef struct {
  A_FpLong a, b, c, d;
} AEGP_FourDVal;
// The alpha channel comes first here, ahead of red, green and blue.
typedef struct {
  A_FpLong alphaF, redF, greenF, blueF;
} AEGP_ColorVal;

// Which member is valid depends on the type of the stream the value was read from. The union's
// size is set by its largest member, the four doubles of four_d.
typedef union {
  AEGP_FourDVal four_d;
  AEGP_ThreeDVal three_d;
  AEGP_TwoDVal two_d;
  AEGP_OneDVal one_d;
  AEGP_ColorVal color;
  AEGP_ArbBlockVal arbH;
  AEGP_MarkerValP markerP;
  AEGP_LayerIDVal layer_id;
  AEGP_MaskIDVal mask_id;
  AEGP_MaskOutlineValH mask;
  AEGP_TextDocumentH text_documentH;
} AEGP_StreamVal2;

// The stream value pairs the union with the stream it was read from. AEGP_GetNewStreamValue fills
// it, and AEGP_DisposeStreamValue takes it back.
typedef struct {
  AEGP_StreamRefH streamH;
  AEGP_StreamVal2 val;
} AEGP_StreamValue2;

// The name string and the version number together select the suite from the host.
#define kPFANSISuite "PF ANSI Suite"
#define kPFANSISuiteVersion1 1
// "PF ANSI Suite" version 1: 19 slots in all, declared up to slot 15.
typedef struct {
  // The fifteen unused slots keep sprintf at slot 15. With 8-byte pointers that places it 15 × 8 =
  // 120 bytes in. Adding or dropping a slot here would make the module call some other host
  // function.
  UnusedSlot atan;
  UnusedSlot atan2;
  UnusedSlot ceil;
  UnusedSlot cos;
  UnusedSlot exp;
  UnusedSlot fabs;
  UnusedSlot floor;
  UnusedSlot fmod;
  UnusedSlot hypot;
  UnusedSlot log;
  UnusedSlot log10;
  UnusedSlot pow;
  UnusedSlot sin;
  UnusedSlot sqrt;
  UnusedSlot tan;
  int (*sprintf)(A_char* arg1, const A_char* arg2, ...);
} PF_ANSICallbacksSuite1;

#define kPFWorldSuite "PF World Suite"
#define kPFWorldSuiteVersion2 2
// "PF World Suite" version 2: 3 slots in all, declared up to slot 2.
typedef struct {
  // The two unused slots put PF_GetPixelFormat at slot 2, where it reports the pixel format of the
  // given world.
  UnusedSlot PF_NewWorld;
  UnusedSlot PF_DisposeWorld;
  PF_Err (*PF_GetPixelFormat)(const PF_EffectWorld* worldP, PF_PixelFormat* pixel_formatP);
} PF_WorldSuite2;

#define kPFIterate8Suite "PF Iterate8 Suite"
#define kPFIterate8SuiteVersion1 1
// "PF Iterate8 Suite" version 1: 5 slots in all, declared up to slot 4.
typedef struct {
  // Four unused slots put iterate_generic at slot 4.
  UnusedSlot iterate;
  UnusedSlot iterate_origin;
  UnusedSlot iterate_lut;
  UnusedSlot iterate_origin_non_clip_src;
  // Calls fn_func(refcon, thread_index, i, iterations) for every i in [0, iterations), on the host's threads.
  PF_Err (*iterate_generic)(A_long iterationsL, void* refconPV,
                            PF_Err (*fn_func)(void* refconPV, A_long thread_indexL, A_long i,
                                              A_long iterationsL));
} PF_Iterate8Suite1;

#define kAEGPUtilitySuite "AEGP Utility Suite"
// The macro's value, 13, is the version named in the comment below. The struct keeps the numbering
// of the macro's name.
#define kAEGPUtilitySuiteVersion6 13
// "AEGP Utility Suite" version 13: 33 slots in all, declared up to slot 9.
typedef struct {
  UnusedSlot AEGP_ReportInfo;
  UnusedSlot AEGP_ReportInfoUnicode;
  UnusedSlot AEGP_GetDriverPluginInitFuncVersion;
  UnusedSlot AEGP_GetDriverImplementationVersion;
  UnusedSlot AEGP_StartQuietErrors;
  UnusedSlot AEGP_EndQuietErrors;
  UnusedSlot AEGP_GetLastErrorMessage;
  // The two undo calls take no handle, so a start and its end are matched only by the order of the
  // calls.
  A_Err (*AEGP_StartUndoGroup)(const A_char* undo_nameZ);
  A_Err (*AEGP_EndUndoGroup)(void);
  // Registration yields the AEGP_PluginID that the stream calls and AEGP_GetNewEffectForEffect
  // take as aegp_plugin_id.
  A_Err (*AEGP_RegisterWithAEGP)(AEGP_GlobalRefcon global_refcon, const A_char* plugin_nameZ,
                                 AEGP_PluginID* plugin_id);
} AEGP_UtilitySuite6;

#define kAEGPPFInterfaceSuite "AEGP PF Interface Suite"
#define kAEGPPFInterfaceSuiteVersion1 1
// "AEGP PF Interface Suite" version 1: 5 slots in all, declared up to slot 3.
typedef struct {
  // All four declared slots are called. They turn the effect's PF_ProgPtr into AEGP layer, effect
  // and camera handles.
  A_Err (*AEGP_GetEffectLayer)(PF_ProgPtr effect_pp_ref, AEGP_LayerH* layerPH);
  // The effect handle this returns is the type that AEGP_DisposeEffect, the only slot declared in
  // the Effect Suites below, takes.
  A_Err (*AEGP_GetNewEffectForEffect)(AEGP_PluginID aegp_plugin_id, PF_ProgPtr effect_pp_ref,
                                      AEGP_EffectRefH* effect_refPH);
  // what_timeL and time_scaleLu are an effect-side time in value / scale form. The result is in
  // comp time, which AEGP_GetEffectCamera and AEGP_GetLayerToWorldXform expect.
  A_Err (*AEGP_ConvertEffectToCompTime)(PF_ProgPtr effect_pp_ref, A_long what_timeL, A_u_long time_scaleLu,
                                        A_Time* comp_timePT);
  A_Err (*AEGP_GetEffectCamera)(PF_ProgPtr effect_pp_ref, const A_Time* comp_timePT,
                                AEGP_LayerH* camera_layerPH);
} AEGP_PFInterfaceSuite1;

#define kAEGPLayerSuite "AEGP Layer Suite"
#define kAEGPLayerSuiteVersion9 15
// "AEGP Layer Suite" version 15: 53 slots in all, declared up to slot 45.
typedef struct {
  // The layer count and the by-index lookup together walk a comp's layers.
  A_Err (*AEGP_GetCompNumLayers)(AEGP_CompH compH, A_long* num_layersPL);
  A_Err (*AEGP_GetCompLayerByIndex)(AEGP_CompH compH, A_long layer_indexL, AEGP_LayerH* layerPH);
  UnusedSlot AEGP_GetActiveLayer;
  UnusedSlot AEGP_GetLayerIndex;
  A_Err (*AEGP_GetLayerSourceItem)(AEGP_LayerH layerH, AEGP_ItemH* source_itemPH);
  UnusedSlot AEGP_GetLayerSourceItemID;
  A_Err (*AEGP_GetLayerParentComp)(AEGP_LayerH layerH, AEGP_CompH* compPH);
  UnusedSlot AEGP_GetLayerName;
  UnusedSlot AEGP_GetLayerQuality;
  UnusedSlot AEGP_SetLayerQuality;
  // The flags come back as one combined value, while AEGP_SetLayerFlag changes a single bit.
  A_Err (*AEGP_GetLayerFlags)(AEGP_LayerH layerH, AEGP_LayerFlags* layer_flagsP);
  A_Err (*AEGP_SetLayerFlag)(AEGP_LayerH layerH, AEGP_LayerFlags single_flag, A_Boolean valueB);
  UnusedSlot AEGP_IsLayerVideoReallyOn;
  UnusedSlot AEGP_IsLayerAudioReallyOn;
  UnusedSlot AEGP_GetLayerCurrentTime;
  UnusedSlot AEGP_GetLayerInPoint;
  UnusedSlot AEGP_GetLayerDuration;
  UnusedSlot AEGP_SetLayerInPointAndDuration;
  UnusedSlot AEGP_GetLayerOffset;
  UnusedSlot AEGP_SetLayerOffset;
  UnusedSlot AEGP_GetLayerStretch;
  UnusedSlot AEGP_SetLayerStretch;
  UnusedSlot AEGP_GetLayerTransferMode;
  UnusedSlot AEGP_SetLayerTransferMode;
  UnusedSlot AEGP_IsAddLayerValid;
  UnusedSlot AEGP_AddLayer;
  UnusedSlot AEGP_ReorderLayer;
  UnusedSlot AEGP_GetLayerMaskedBounds;
  A_Err (*AEGP_GetLayerObjectType)(AEGP_LayerH layerH, AEGP_ObjectType* object_type);
  UnusedSlot AEGP_IsLayer3D;
  UnusedSlot AEGP_IsLayer2D;
  UnusedSlot AEGP_IsVideoActive;
  UnusedSlot AEGP_IsLayerUsedAsTrackMatte;
  UnusedSlot AEGP_DoesLayerHaveTrackMatte;
  UnusedSlot AEGP_ConvertCompToLayerTime;
  UnusedSlot AEGP_ConvertLayerToCompTime;
  UnusedSlot AEGP_GetLayerDancingRandValue;
  UnusedSlot AEGP_GetLayerID;
  // Takes a comp time and fills a matrix in the row-vector form of A_Matrix4.
  A_Err (*AEGP_GetLayerToWorldXform)(AEGP_LayerH aegp_layerH, const A_Time* comp_timeP, A_Matrix4* transform);
  UnusedSlot AEGP_GetLayerToWorldXformFromView;
  UnusedSlot AEGP_SetLayerName;
  UnusedSlot AEGP_GetLayerParent;
  UnusedSlot AEGP_SetLayerParent;
  UnusedSlot AEGP_DeleteLayer;
  UnusedSlot AEGP_DuplicateLayer;
  // Turns a layer ID, such as the layer_id member of a stream value, back into a handle within the
  // given comp. The declared struct ends here at slot 45 of 53.
  A_Err (*AEGP_GetLayerFromLayerID)(AEGP_CompH parent_compH, AEGP_LayerIDVal id, AEGP_LayerH* layerPH);
} AEGP_LayerSuite9;

#define kAEGPCompSuite "AEGP Comp Suite"
#define kAEGPCompSuiteVersion12 26
// "AEGP Comp Suite" version 26: 44 slots in all, declared up to slot 1.
typedef struct {
  UnusedSlot AEGP_GetCompFromItem;
  A_Err (*AEGP_GetItemFromComp)(AEGP_CompH compH, AEGP_ItemH* itemPH);
} AEGP_CompSuite12;

// Version 25 is declared further, up to slot 31, for AEGP_CreateNullInComp. Its slot 1 matches
// version 26's.
#define kAEGPCompSuiteVersion11 25
// "AEGP Comp Suite" version 25: 44 slots in all, declared up to slot 31.
typedef struct {
  UnusedSlot AEGP_GetCompFromItem;
  A_Err (*AEGP_GetItemFromComp)(AEGP_CompH compH, AEGP_ItemH* itemPH);
  UnusedSlot AEGP_GetCompDownsampleFactor;
  UnusedSlot AEGP_SetCompDownsampleFactor;
  UnusedSlot AEGP_GetCompBGColor;
  UnusedSlot AEGP_SetCompBGColor;
  UnusedSlot AEGP_GetCompFlags;
  UnusedSlot AEGP_GetShowLayerNameOrSourceName;
  UnusedSlot AEGP_SetShowLayerNameOrSourceName;
  UnusedSlot AEGP_GetShowBlendModes;
  UnusedSlot AEGP_SetShowBlendModes;
  UnusedSlot AEGP_GetCompFramerate;
  UnusedSlot AEGP_SetCompFrameRate;
  UnusedSlot AEGP_GetCompShutterAnglePhase;
  UnusedSlot AEGP_GetCompShutterFrameRange;
  UnusedSlot AEGP_GetCompSuggestedMotionBlurSamples;
  UnusedSlot AEGP_SetCompSuggestedMotionBlurSamples;
  UnusedSlot AEGP_GetCompMotionBlurAdaptiveSampleLimit;
  UnusedSlot AEGP_SetCompMotionBlurAdaptiveSampleLimit;
  UnusedSlot AEGP_GetCompWorkAreaStart;
  UnusedSlot AEGP_GetCompWorkAreaDuration;
  UnusedSlot AEGP_SetCompWorkAreaStartAndDuration;
  UnusedSlot AEGP_CreateSolidInComp;
  UnusedSlot AEGP_CreateCameraInComp;
  UnusedSlot AEGP_CreateLightInComp;
  UnusedSlot AEGP_CreateComp;
  UnusedSlot AEGP_GetNewCollectionFromCompSelection;
  UnusedSlot AEGP_SetSelection;
  UnusedSlot AEGP_GetCompDisplayStartTime;
  UnusedSlot AEGP_SetCompDisplayStartTime;
  UnusedSlot AEGP_SetCompDuration;
  // The name is null-terminated UTF-16 text. Following the SDK's naming, the trailing 0 in
  // durationPT0 marks the duration as optional.
  A_Err (*AEGP_CreateNullInComp)(const A_UTF16Char* utf_nameZ, AEGP_CompH parent_compH,
                                 const A_Time* durationPT0, AEGP_LayerH* new_null_solidPH);
} AEGP_CompSuite11;

#define kAEGPItemSuite "AEGP Item Suite"
#define kAEGPItemSuiteVersion9 14
// "AEGP Item Suite" version 14: 26 slots in all, declared up to slot 17.
typedef struct {
  UnusedSlot AEGP_GetFirstProjItem;
  UnusedSlot AEGP_GetNextProjItem;
  UnusedSlot AEGP_GetActiveItem;
  UnusedSlot AEGP_IsItemSelected;
  UnusedSlot AEGP_SelectItem;
  UnusedSlot AEGP_GetItemType;
  UnusedSlot AEGP_GetTypeName;
  UnusedSlot AEGP_GetItemName;
  UnusedSlot AEGP_SetItemName;
  UnusedSlot AEGP_GetItemID;
  UnusedSlot AEGP_GetItemFlags;
  UnusedSlot AEGP_SetItemUseProxy;
  UnusedSlot AEGP_GetItemParentFolder;
  UnusedSlot AEGP_SetItemParentFolder;
  UnusedSlot AEGP_GetItemDuration;
  UnusedSlot AEGP_GetItemCurrentTime;
  // Dimensions come back as two A_longs. The aspect ratio comes back as an A_Ratio.
  A_Err (*AEGP_GetItemDimensions)(AEGP_ItemH itemH, A_long* widthPL, A_long* heightPL);
  A_Err (*AEGP_GetItemPixelAspectRatio)(AEGP_ItemH itemH, A_Ratio* pix_aspect_ratioPRt);
} AEGP_ItemSuite9;

#define kAEGPStreamSuite "AEGP Stream Suite"
#define kAEGPStreamSuiteVersion6 11
// "AEGP Stream Suite" version 11: 23 slots in all, declared up to slot 20.
typedef struct {
  UnusedSlot AEGP_IsStreamLegal;
  UnusedSlot AEGP_CanVaryOverTime;
  UnusedSlot AEGP_GetValidInterpolations;
  // A stream handle obtained through a GetNew call is the kind that AEGP_DisposeStream takes.
  A_Err (*AEGP_GetNewLayerStream)(AEGP_PluginID aegp_plugin_id, AEGP_LayerH layerH,
                                  AEGP_LayerStream which_stream, AEGP_StreamRefH* streamPH);
  UnusedSlot AEGP_GetEffectNumParamStreams;
  A_Err (*AEGP_GetNewEffectStreamByIndex)(AEGP_PluginID aegp_plugin_id, AEGP_EffectRefH effect_refH,
                                          PF_ParamIndex param_index, AEGP_StreamRefH* streamPH);
  UnusedSlot AEGP_GetNewMaskStream;
  A_Err (*AEGP_DisposeStream)(AEGP_StreamRefH streamH);
  UnusedSlot AEGP_GetStreamName;
  UnusedSlot AEGP_GetStreamUnitsText;
  UnusedSlot AEGP_GetStreamProperties;
  UnusedSlot AEGP_IsStreamTimevarying;
  UnusedSlot AEGP_GetStreamType;
  // time_mode says how timePT is read. pre_expressionB selects the value before or after the
  // stream's expression.
  A_Err (*AEGP_GetNewStreamValue)(AEGP_PluginID aegp_plugin_id, AEGP_StreamRefH streamH,
                                  AEGP_LTimeMode time_mode, const A_Time* timePT, A_Boolean pre_expressionB,
                                  AEGP_StreamValue2* valueP);
  A_Err (*AEGP_DisposeStreamValue)(AEGP_StreamValue2* valueP);
  UnusedSlot AEGP_SetStreamValue;
  UnusedSlot AEGP_GetLayerStreamValue;
  UnusedSlot AEGP_GetExpressionState;
  A_Err (*AEGP_SetExpressionState)(AEGP_PluginID aegp_plugin_id, AEGP_StreamRefH streamH, A_Boolean enabledB);
  UnusedSlot AEGP_GetExpression;
  // The expression text is UTF-16. AEGP_SetExpressionState takes a separate flag for whether the
  // expression is enabled.
  A_Err (*AEGP_SetExpression)(AEGP_PluginID aegp_plugin_id, AEGP_StreamRefH streamH,
                              const A_UTF16Char* expressionP);
} AEGP_StreamSuite6;

#define kAEGPEffectSuite "AEGP Effect Suite"
#define kAEGPEffectSuiteVersion5 5
// "AEGP Effect Suite" version 5: 23 slots in all, declared up to slot 8.
typedef struct {
  UnusedSlot AEGP_GetLayerNumEffects;
  UnusedSlot AEGP_GetLayerEffectByIndex;
  UnusedSlot AEGP_GetInstalledKeyFromLayerEffect;
  UnusedSlot AEGP_GetEffectParamUnionByIndex;
  UnusedSlot AEGP_GetEffectFlags;
  UnusedSlot AEGP_SetEffectFlags;
  UnusedSlot AEGP_ReorderEffect;
  UnusedSlot AEGP_EffectCallGeneric;
  A_Err (*AEGP_DisposeEffect)(AEGP_EffectRefH effect_refH);
} AEGP_EffectSuite5;

#define kAEGPEffectSuiteVersion4 4
// "AEGP Effect Suite" version 4: 22 slots in all, declared up to slot 8.
typedef struct {
  UnusedSlot AEGP_GetLayerNumEffects;
  UnusedSlot AEGP_GetLayerEffectByIndex;
  UnusedSlot AEGP_GetInstalledKeyFromLayerEffect;
  UnusedSlot AEGP_GetEffectParamUnionByIndex;
  UnusedSlot AEGP_GetEffectFlags;
  UnusedSlot AEGP_SetEffectFlags;
  UnusedSlot AEGP_ReorderEffect;
  UnusedSlot AEGP_EffectCallGeneric;
  A_Err (*AEGP_DisposeEffect)(AEGP_EffectRefH effect_refH);
} AEGP_EffectSuite4;

#include "sdk/layout_checks.h"
