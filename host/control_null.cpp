/*
 * Adds a 3D null named by kControlNullLayerName to the effect layer's composition and links the
 * nine Transform controls of this effect instance to it with expressions, all inside one undo
 * group. The effect layer and its composition are looked up first, then the null is made, then a
 * fresh reference to this effect is opened and each control's stream gets an expression that is
 * switched on. Two small scope-bound helpers end the undo group and dispose the effect reference
 * on every return.
 */
#include "host/control_null.h"

#include <cstring>

#include "host/plugin_state.h"
#include "host/suite_access.h"

namespace stratova {

namespace {

// Each expression names the layer by its literal text, so that text must stay equal to
// kControlNullLayerName. Position X and Y subtract half the composition's size, which makes the
// controls offsets from its centre: a null at x 960 in a 1920-wide composition gives Position X 0.
constexpr std::array<ControlLink, 9> kLinks = {{
    {PARAM_POSITION_X, "thisComp.layer(\"Stratova Control\").transform.position[0]-thisComp.width/2"},
    {PARAM_POSITION_Y, "thisComp.layer(\"Stratova Control\").transform.position[1]-thisComp.height/2"},
    {PARAM_POSITION_Z, "thisComp.layer(\"Stratova Control\").transform.position[2]"},
    {PARAM_ROTATION_X, "thisComp.layer(\"Stratova Control\").transform.xRotation"},
    {PARAM_ROTATION_Y, "thisComp.layer(\"Stratova Control\").transform.yRotation"},
    {PARAM_ROTATION_Z, "thisComp.layer(\"Stratova Control\").transform.zRotation"},
    {PARAM_SCALE_X, "thisComp.layer(\"Stratova Control\").transform.scale[0]"},
    {PARAM_SCALE_Y, "thisComp.layer(\"Stratova Control\").transform.scale[1]"},
    {PARAM_SCALE_Z, "thisComp.layer(\"Stratova Control\").transform.scale[2]"},
}};

}  // namespace

const std::array<ControlLink, 9>& controlNullLinks() {
  return kLinks;
}

std::vector<A_UTF16Char> widenAscii(const char* text) {
  const size_t n = std::strlen(text);
  std::vector<A_UTF16Char> wide(n + 1, 0);
  // Each byte is cast through unsigned char so it maps to 0..255 rather than being sign-extended;
  // 'A' becomes unit 65.
  for (size_t i = 0; i < n; ++i) wide[i] = static_cast<unsigned char>(text[i]);
  return wide;
}

PF_Err createControlNull(const PF_InData* in_data) {
  // Premiere Pro, or no identifier stored yet by global setup, means there is nothing to do and no
  // error.
  if (isPremiere(in_data) || pluginId() == 0) return PF_Err_NONE;

  SuiteLoader suites(in_data->pica_basicP);
  const auto* pfi = suites.get<AEGP_PFInterfaceSuite1>(kAEGPPFInterfaceSuite, kAEGPPFInterfaceSuiteVersion1);
  const auto* layers = suites.get<AEGP_LayerSuite9>(kAEGPLayerSuite, kAEGPLayerSuiteVersion9);
  const auto* comps = suites.get<AEGP_CompSuite11>(kAEGPCompSuite, kAEGPCompSuiteVersion11);
  const auto* streams = suites.get<AEGP_StreamSuite6>(kAEGPStreamSuite, kAEGPStreamSuiteVersion6);
  const auto* effects = suites.get<AEGP_EffectSuite4>(kAEGPEffectSuite, kAEGPEffectSuiteVersion4);
  const auto* utility = suites.get<AEGP_UtilitySuite6>(kAEGPUtilitySuite, kAEGPUtilitySuiteVersion6);

  AEGP_LayerH effectLayer = nullptr;
  pfi->AEGP_GetEffectLayer(in_data->effect_ref, &effectLayer);
  if (effectLayer == nullptr) return PF_Err_NONE;
  AEGP_CompH comp = nullptr;
  layers->AEGP_GetLayerParentComp(effectLayer, &comp);
  if (comp == nullptr) return PF_Err_NONE;

  // The undo group is closed on every way out, an exception included.
  struct UndoGroup {
    const AEGP_UtilitySuite6* utility;
    ~UndoGroup() { utility->AEGP_EndUndoGroup(); }
  };
  utility->AEGP_StartUndoGroup(kControlNullUndoName);
  const UndoGroup group{utility};

  const std::vector<A_UTF16Char> name = widenAscii(kControlNullLayerName);
  AEGP_LayerH null = nullptr;
  comps->AEGP_CreateNullInComp(name.data(), comp, nullptr, &null);
  if (null != nullptr) layers->AEGP_SetLayerFlag(null, AEGP_LayerFlag_LAYER_IS_3D, true);

  AEGP_EffectRefH effect = nullptr;
  pfi->AEGP_GetNewEffectForEffect(pluginId(), in_data->effect_ref, &effect);
  if (effect == nullptr) return PF_Err_NONE;
  struct EffectRef {
    const AEGP_EffectSuite4* effects;
    AEGP_EffectRefH effect;
    ~EffectRef() { effects->AEGP_DisposeEffect(effect); }
  };
  // This is declared after the undo group, so it is destroyed first and the effect is disposed
  // while the group is still open.
  const EffectRef effectRef{effects, effect};
  for (const ControlLink& link : kLinks) {
    // A fresh buffer for each row, made before the stream is opened so that nothing can fail while the
    // stream is held.
    const std::vector<A_UTF16Char> expression = widenAscii(link.expression);
    AEGP_StreamRefH stream = nullptr;
    streams->AEGP_GetNewEffectStreamByIndex(pluginId(), effect, link.index, &stream);
    // A control whose stream can't be obtained is left unlinked, and the remaining controls are
    // still linked.
    if (stream == nullptr) continue;
    streams->AEGP_SetExpression(pluginId(), stream, expression.data());
    streams->AEGP_SetExpressionState(pluginId(), stream, true);
    // Each stream is disposed within its own iteration, so at most one is held at a time.
    streams->AEGP_DisposeStream(stream);
  }
  return PF_Err_NONE;
}

}  // namespace stratova
