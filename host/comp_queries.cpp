/*
 * Asks the host, through AEGP suites, about the composition around the effect. queryCompCamera
 * gives the camera's position and basis, its horizontal field of view and the composition's size;
 * querySourceLayerSize gives the Source Layer's size in square pixels. Both return false under
 * Premiere or while no plugin ID is registered. Suites are held as ScopedSuite objects and
 * released in a fixed order. Stream values, streams and effect references are disposed of by guard
 * objects before the suites that made them go.
 */
#include "host/comp_queries.h"

#include <optional>

#include "core/float_math.h"
#include "host/param_index.h"
#include "host/plugin_state.h"
#include "host/suite_access.h"

namespace stratova {

namespace {

// A stream handle and, once read, its value; disposed of in reverse order when the scope ends.
class StreamReading {
 public:
  explicit StreamReading(const AEGP_StreamSuite6* streams) : streams_(streams) {}
  // The value goes before the stream it was read from.
  ~StreamReading() {
    if (valueRead_) streams_->AEGP_DisposeStreamValue(&value_);
    if (stream_ != nullptr) streams_->AEGP_DisposeStream(stream_);
  }
  StreamReading(const StreamReading&) = delete;
  StreamReading& operator=(const StreamReading&) = delete;

  AEGP_StreamRefH* streamSlot() { return &stream_; }
  AEGP_StreamRefH stream() const { return stream_; }
  // Reads the value at comp time in composition-time mode, with expressions honoured.
  bool read(const A_Time& compTime) {
    if (stream_ == nullptr) return false;
    const A_Err err = streams_->AEGP_GetNewStreamValue(pluginId(), stream_, AEGP_LTimeMode_CompTime,
                                                       &compTime, false, &value_);
    // Only a successful read marks the value for disposal, so the destructor never disposes one
    // the host did not fill.
    valueRead_ = err == 0;
    return valueRead_;
  }
  const AEGP_StreamValue2& value() const { return value_; }

 private:
  const AEGP_StreamSuite6* streams_;
  AEGP_StreamRefH stream_ = nullptr;
  AEGP_StreamValue2 value_{};
  bool valueRead_ = false;
};

// Reads a camera layer's layer-to-world rows into the four vectors, narrowed to float.
bool readCameraMatrix(const AEGP_LayerSuite9* layers, AEGP_LayerH camera, const A_Time& compTime,
                      Vec3& camPos, Vec3& vFwd, Vec3& vRight, Vec3& vUp) {
  A_Matrix4 m{};
  if (layers->AEGP_GetLayerToWorldXform(camera, &compTime, &m) != 0) return false;
  CameraBasis narrowed;
  // The first three columns of each of the matrix's four rows are passed to setCameraRows, which
  // fills the narrowed basis and position.
  setCameraRows(narrowed, {{{m.mat[0][0], m.mat[0][1], m.mat[0][2]},
                            {m.mat[1][0], m.mat[1][1], m.mat[1][2]},
                            {m.mat[2][0], m.mat[2][1], m.mat[2][2]},
                            {m.mat[3][0], m.mat[3][1], m.mat[3][2]}}});
  vRight = narrowed.vRight;
  vUp = narrowed.vUp;
  vFwd = narrowed.vFwd;
  camPos = narrowed.camPos;
  return true;
}

A_Time effectCompTime(const AEGP_PFInterfaceSuite1* pfi, const PF_InData* in_data) {
  // Preset to zero over one, so a failed conversion still gives time zero with a nonzero scale.
  A_Time compTime{0, 1};
  compTime.value = 0;
  pfi->AEGP_ConvertEffectToCompTime(in_data->effect_ref, in_data->current_time, in_data->time_scale,
                                    &compTime);
  return compTime;
}

AEGP_CompH effectComp(const AEGP_PFInterfaceSuite1* pfi, const AEGP_LayerSuite9* layers,
                      const PF_InData* in_data) {
  AEGP_LayerH effectLayer = nullptr;
  pfi->AEGP_GetEffectLayer(in_data->effect_ref, &effectLayer);
  // Without an effect layer there is no composition, and both queries fall back from here.
  if (effectLayer == nullptr) return nullptr;
  AEGP_CompH comp = nullptr;
  layers->AEGP_GetLayerParentComp(effectLayer, &comp);
  return comp;
}

}  // namespace

bool queryCompCamera(const PF_InData* in_data, Vec3& camPos, Vec3& vFwd, Vec3& vRight, Vec3& vUp, float& hFov,
                     int32_t& compW, int32_t& compH) {
  // These defaults are what the caller gets when no composition item gives a size.
  compW = 1920;
  compH = 1080;
  if (isPremiere(in_data) || pluginId() == 0) return false;
  SPBasicSuite* basic = in_data->pica_basicP;
  ScopedSuite<AEGP_PFInterfaceSuite1> pfi(basic, kAEGPPFInterfaceSuite, kAEGPPFInterfaceSuiteVersion1);
  if (!pfi) return false;
  ScopedSuite<AEGP_LayerSuite9> layers(basic, kAEGPLayerSuite, kAEGPLayerSuiteVersion9);
  ScopedSuite<AEGP_StreamSuite6> streams(basic, kAEGPStreamSuite, kAEGPStreamSuiteVersion6);
  ScopedSuite<AEGP_CompSuite12> comps(basic, kAEGPCompSuite, kAEGPCompSuiteVersion12);
  ScopedSuite<AEGP_ItemSuite9> items(basic, kAEGPItemSuite, kAEGPItemSuiteVersion9);

  const A_Time compTime = effectCompTime(pfi.get(), in_data);
  AEGP_LayerH camera = nullptr;
  // Leaves `camera` null when the effect has no camera, which leads to the search below.
  pfi->AEGP_GetEffectCamera(in_data->effect_ref, &compTime, &camera);

  bool found = false;
  if (camera != nullptr && layers)
    found = readCameraMatrix(layers.get(), camera, compTime, camPos, vFwd, vRight, vUp);

  // No camera for the effect: the topmost camera layer whose video is on.
  if (!found && layers) {
    camera = nullptr;
    AEGP_CompH comp = effectComp(pfi.get(), layers.get(), in_data);
    A_long count = 0;
    if (comp != nullptr) layers->AEGP_GetCompNumLayers(comp, &count);
    // Index 0 is searched first, and the loop stops at the first active camera, even when its
    // matrix cannot be read.
    for (A_long i = 0; comp != nullptr && i < count; ++i) {
      AEGP_LayerH layer = nullptr;
      layers->AEGP_GetCompLayerByIndex(comp, i, &layer);
      if (layer == nullptr) continue;
      AEGP_ObjectType type = AEGP_ObjectType_NONE;
      layers->AEGP_GetLayerObjectType(layer, &type);
      if (type != AEGP_ObjectType_CAMERA) continue;
      AEGP_LayerFlags flags = 0;
      layers->AEGP_GetLayerFlags(layer, &flags);
      // Cameras whose video switch is off are skipped.
      if ((flags & AEGP_LayerFlag_VIDEO_ACTIVE) == 0) continue;
      camera = layer;
      found = readCameraMatrix(layers.get(), camera, compTime, camPos, vFwd, vRight, vUp);
      break;
    }
  }

  // The composition's size, camera or not.
  if (layers && comps && items) {
    AEGP_CompH comp = effectComp(pfi.get(), layers.get(), in_data);
    AEGP_ItemH item = nullptr;
    if (comp != nullptr) comps->AEGP_GetItemFromComp(comp, &item);
    // A failed lookup leaves the defaults set above.
    if (item != nullptr) items->AEGP_GetItemDimensions(item, &compW, &compH);
  }

  // The field of view from the camera's zoom, expressions honoured.
  if (found && camera != nullptr && streams) {
    StreamReading zoomStream(streams.get());
    streams->AEGP_GetNewLayerStream(pluginId(), camera, AEGP_LayerStream_ZOOM, zoomStream.streamSlot());
    if (zoomStream.read(compTime)) {
      const float zoom = static_cast<float>(zoomStream.value().val.one_d);
      // hFov is written only for a zoom that gives a field of view; otherwise the caller's value
      // stays. The composition width read above enters the result.
      if (zoomGivesFieldOfView(zoom)) hFov = fieldOfViewForZoom(zoom, compW);
    }
  }
  // Released in this order (an exception would release them in reverse on its way out).
  layers.reset();
  streams.reset();
  comps.reset();
  items.reset();
  pfi.reset();
  return found;
}

bool querySourceLayerSize(const PF_InData* in_data, float& layerW, float& layerH) {
  // Zero sizes come back whenever the query fails.
  layerW = 0.0f;
  layerH = 0.0f;
  if (isPremiere(in_data) || pluginId() == 0) return false;
  SPBasicSuite* basic = in_data->pica_basicP;
  ScopedSuite<AEGP_PFInterfaceSuite1> pfi(basic, kAEGPPFInterfaceSuite, kAEGPPFInterfaceSuiteVersion1);
  ScopedSuite<AEGP_EffectSuite5> effects(basic, kAEGPEffectSuite, kAEGPEffectSuiteVersion5);
  ScopedSuite<AEGP_StreamSuite6> streams(basic, kAEGPStreamSuite, kAEGPStreamSuiteVersion6);
  ScopedSuite<AEGP_LayerSuite9> layers(basic, kAEGPLayerSuite, kAEGPLayerSuiteVersion9);
  ScopedSuite<AEGP_CompSuite12> comps(basic, kAEGPCompSuite, kAEGPCompSuiteVersion12);
  ScopedSuite<AEGP_ItemSuite9> items(basic, kAEGPItemSuite, kAEGPItemSuiteVersion9);
  // Released in this order on every ordinary way out (an exception would release them in reverse).
  const auto releaseSuites = [&] {
    streams.reset();
    layers.reset();
    comps.reset();
    items.reset();
    effects.reset();
    pfi.reset();
  };
  // These three are required. Without the effect, stream or composition suites, the effect layer
  // itself is measured.
  if (!pfi || !layers || !items) {
    releaseSuites();
    return false;
  }

  AEGP_LayerH effectLayer = nullptr;
  pfi->AEGP_GetEffectLayer(in_data->effect_ref, &effectLayer);

  // The layer chosen in "Source Layer", found by its identifier in the effect layer's composition.
  AEGP_LayerH chosen = nullptr;
  AEGP_EffectRefH effect = nullptr;
  // Disposes of the effect reference, once, when one was made through `suite`.
  struct EffectRelease {
    const AEGP_EffectSuite5* suite = nullptr;
    AEGP_EffectRefH* effect = nullptr;
    void release() {
      // Clearing `suite` makes later calls and the destructor do nothing, so the reference is
      // disposed of once.
      if (suite != nullptr && *effect != nullptr) suite->AEGP_DisposeEffect(*effect);
      suite = nullptr;
    }
    ~EffectRelease() { release(); }
  };
  EffectRelease effectRelease;
  std::optional<StreamReading> sourceStream;
  if (streams && effects && effectLayer != nullptr) {
    // The guard is armed before the reference is made, so an exception after its creation still
    // disposes of it.
    effectRelease.suite = effects.get();
    effectRelease.effect = &effect;
    const A_Err effectErr = pfi->AEGP_GetNewEffectForEffect(pluginId(), in_data->effect_ref, &effect);
    if (effectErr == 0 && effect != nullptr) {
      sourceStream.emplace(streams.get());
      const A_Err streamErr = streams->AEGP_GetNewEffectStreamByIndex(pluginId(), effect, PARAM_SOURCE_LAYER,
                                                                      sourceStream->streamSlot());
      if (streamErr == 0 && sourceStream->stream() != nullptr) {
        const A_Time compTime = effectCompTime(pfi.get(), in_data);
        if (sourceStream->read(compTime)) {
          const AEGP_LayerIDVal id = sourceStream->value().val.layer_id;
          // An id of zero means no layer is chosen, which falls through to the effect layer.
          if (id != 0 && comps) {
            AEGP_CompH comp = nullptr;
            layers->AEGP_GetLayerParentComp(effectLayer, &comp);
            if (comp != nullptr) layers->AEGP_GetLayerFromLayerID(comp, id, &chosen);
          }
        }
      }
    }
  }
  // Also covers a chosen id that is not found in the effect layer's composition.
  if (chosen == nullptr) chosen = effectLayer;

  bool success = false;
  if (chosen != nullptr) {
    AEGP_ItemH item = nullptr;
    A_long width = 0, height = 0;
    if (layers->AEGP_GetLayerSourceItem(chosen, &item) == 0 && item != nullptr &&
        items->AEGP_GetItemDimensions(item, &width, &height) == 0 && width >= 1 && height >= 1) {
      A_Ratio aspect{1, 1};
      items->AEGP_GetItemPixelAspectRatio(item, &aspect);
      float factor = 1.0f;
      // Only the width is scaled by the pixel aspect: 1440 × 1080 at 4/3 gives 1920 × 1080. A zero
      // denominator or a non-positive ratio leaves the factor at 1.
      if (aspect.den != 0) {
        const float q = static_cast<float>(aspect.num) / static_cast<float>(aspect.den);
        if (q > 0.0f) factor = q;
      }
      layerW = static_cast<float>(width) * factor;
      layerH = static_cast<float>(height);
      success = true;
    }
  }
  // The stream value, the stream and the effect reference are disposed of before the suites go.
  sourceStream.reset();
  effectRelease.release();
  releaseSuites();
  return success;
}

}  // namespace stratova
