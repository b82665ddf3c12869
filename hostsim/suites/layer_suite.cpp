/*
 * Serves the layer suite: counting and indexing a composition's layers, looking a layer up by id,
 * and reading a layer's source item, parent composition, flags, object type and transform to world
 * space. Layer and composition handles are the host's Layer and Composition objects, cast back
 * through asLayer and asComp. setLayerFlag is the one call that writes, and it records an undo
 * step restoring the old value. The noParentComp fault switch lets a test make the parent lookup
 * fail.
 */
#include "hostsim/host.h"
#include "hostsim/suites/guarded.h"
#include "hostsim/suites/published_suite.h"
#include "hostsim/suites/suite_tables.h"

namespace stratova::hostsim {

namespace {

Layer* asLayer(AEGP_LayerH h) {
  return reinterpret_cast<Layer*>(h);
}
Composition* asComp(AEGP_CompH h) {
  return reinterpret_cast<Composition*>(h);
}

A_Err getCompNumLayers(AEGP_CompH comp, A_long* count) {
  if (comp == nullptr || count == nullptr) return kAegpBadArgument;
  *count = static_cast<A_long>(asComp(comp)->layers.size());
  return kAegpOk;
}

A_Err getCompLayerByIndex(AEGP_CompH comp, A_long index, AEGP_LayerH* layer) {
  if (comp == nullptr || layer == nullptr) return kAegpBadArgument;
  auto& layers = asComp(comp)->layers;
  // Indices start at 0, so with three layers the index 3 is refused.
  if (index < 0 || index >= static_cast<A_long>(layers.size())) return kAegpBadArgument;
  *layer = reinterpret_cast<AEGP_LayerH>(layers[index].get());
  return kAegpOk;
}

A_Err getLayerSourceItem(AEGP_LayerH layer, AEGP_ItemH* item) {
  if (layer == nullptr || item == nullptr) return kAegpBadArgument;
  *item = reinterpret_cast<AEGP_ItemH>(asLayer(layer)->source);
  // A layer with no source item gets a null handle and not found.
  return *item != nullptr ? kAegpOk : kAegpNotFound;
}

A_Err getLayerParentComp(AEGP_LayerH layer, AEGP_CompH* comp) {
  if (layer == nullptr || comp == nullptr) return kAegpBadArgument;
  *comp = nullptr;
  if (SimulatedHost::active().faults().noParentComp) return kAegpNotFound;
  *comp = reinterpret_cast<AEGP_CompH>(asLayer(layer)->comp);
  return kAegpOk;
}

A_Err getLayerFlags(AEGP_LayerH layer, AEGP_LayerFlags* flags) {
  if (layer == nullptr || flags == nullptr) return kAegpBadArgument;
  const Layer* l = asLayer(layer);
  *flags = (l->videoActive ? AEGP_LayerFlag_VIDEO_ACTIVE : 0) | (l->is3D ? AEGP_LayerFlag_LAYER_IS_3D : 0);
  return kAegpOk;
}

A_Err setLayerFlag(AEGP_LayerH layer, AEGP_LayerFlags flag, A_Boolean value) {
  if (layer == nullptr) return kAegpBadArgument;
  Layer* l = asLayer(layer);
  // Only the 3D and video-active flags can be set; any other flag is a bad argument and records no
  // undo step.
  bool* target = flag == AEGP_LayerFlag_LAYER_IS_3D    ? &l->is3D
                 : flag == AEGP_LayerFlag_VIDEO_ACTIVE ? &l->videoActive
                                                       : nullptr;
  if (target == nullptr) return kAegpBadArgument;
  const bool before = *target;
  *target = value != 0;
  // The undo step keeps a pointer into the layer and the old value, and writes back through that
  // pointer.
  SimulatedHost::active().recordUndo([target, before] { *target = before; });
  return kAegpOk;
}

// The transform at the given composition time.
A_Err getLayerToWorldXform(AEGP_LayerH layer, const A_Time* compTime, A_Matrix4* transform) {
  // A zero scale is refused because secondsOf divides by it.
  if (layer == nullptr || compTime == nullptr || compTime->scale == 0 || transform == nullptr)
    return kAegpBadArgument;
  *transform = SimulatedHost::active().project().layerToWorld(*asLayer(layer), secondsOf(*compTime));
  return kAegpOk;
}

A_Err getLayerObjectType(AEGP_LayerH layer, AEGP_ObjectType* type) {
  if (layer == nullptr || type == nullptr) return kAegpBadArgument;
  *type = asLayer(layer)->kind == LayerKind::Camera ? AEGP_ObjectType_CAMERA : AEGP_ObjectType_AV;
  return kAegpOk;
}

A_Err getLayerFromLayerID(AEGP_CompH comp, AEGP_LayerIDVal id, AEGP_LayerH* layer) {
  if (comp == nullptr || layer == nullptr) return kAegpBadArgument;
  *layer = reinterpret_cast<AEGP_LayerH>(asComp(comp)->layerById(id));
  // An id with no layer in this composition yields a null handle and not found.
  return *layer != nullptr ? kAegpOk : kAegpNotFound;
}

}  // namespace

const void* layerSuite15() {
  // The 53 is the published slot count; every slot not set below stays a trap.
  static const PublishedSuite<AEGP_LayerSuite9, 53> suite([] {
    AEGP_LayerSuite9 s{};
    s.AEGP_GetCompNumLayers = guarded<getCompNumLayers>;
    s.AEGP_GetCompLayerByIndex = guarded<getCompLayerByIndex>;
    s.AEGP_GetLayerSourceItem = guarded<getLayerSourceItem>;
    s.AEGP_GetLayerParentComp = guarded<getLayerParentComp>;
    s.AEGP_GetLayerFlags = guarded<getLayerFlags>;
    s.AEGP_SetLayerFlag = guarded<setLayerFlag>;
    s.AEGP_GetLayerObjectType = guarded<getLayerObjectType>;
    s.AEGP_GetLayerToWorldXform = guarded<getLayerToWorldXform>;
    s.AEGP_GetLayerFromLayerID = guarded<getLayerFromLayerID>;
    return s;
  }());
  return suite.table();
}

}  // namespace stratova::hostsim
