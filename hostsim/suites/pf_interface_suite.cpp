/*
 * Serves the PF interface suite, which links an effect's command to its composition. It gives the
 * effect's layer, a new effect reference, composition time from the layer's time, and the camera
 * the composition is seen through. Each call finds the effect through the command context carried
 * by the PF_ProgPtr, and fails when there is none. Effect references made here are heap objects,
 * counted as outstanding until the effect suite disposes of them.
 */
#include <cmath>

#include "hostsim/command_context.h"
#include "hostsim/host.h"
#include "hostsim/suites/guarded.h"
#include "hostsim/suites/published_suite.h"
#include "hostsim/suites/stream_objects.h"
#include "hostsim/suites/suite_tables.h"

namespace stratova::hostsim {

namespace {

EffectInstance* effectOf(PF_ProgPtr ref) {
  CommandContext* context = CommandContext::from(ref);
  // Null when the ref carries no command context or the context has no effect.
  return context ? context->effect : nullptr;
}

A_Err getEffectLayer(PF_ProgPtr ref, AEGP_LayerH* layer) {
  if (layer == nullptr) return kAegpBadArgument;
  *layer = nullptr;
  EffectInstance* effect = effectOf(ref);
  if (effect == nullptr || SimulatedHost::active().faults().noEffectLayer) return kAegpNotFound;
  *layer = reinterpret_cast<AEGP_LayerH>(&effect->layer());
  return kAegpOk;
}

A_Err getNewEffectForEffect(AEGP_PluginID id, PF_ProgPtr ref, AEGP_EffectRefH* out) {
  if (out == nullptr) return kAegpBadArgument;
  *out = nullptr;
  SimulatedHost& host = SimulatedHost::active();
  EffectInstance* effect = effectOf(ref);
  // The id must match the one the host issued at registration; any other id, and the fault switch,
  // give not found.
  if (effect == nullptr || id != host.issuedPluginId() || host.faults().noEffectRef) return kAegpNotFound;
  *out = reinterpret_cast<AEGP_EffectRefH>(new EffectRefObject{effect});
  // Raises the count that disposeEffect lowers, so the two calls must be paired.
  host.countObject(&OutstandingObjects::effectRefs, 1);
  return kAegpOk;
}

A_Err convertEffectToCompTime(PF_ProgPtr ref, A_long time, A_u_long scale, A_Time* compTime) {
  if (compTime == nullptr) return kAegpBadArgument;
  EffectInstance* effect = effectOf(ref);
  if (effect == nullptr || scale == 0) return kAegpBadArgument;
  compTime->scale = scale;
  // The layer's start time in seconds is rounded to the scale's units and added. Example: start
  // 1.5 s, scale 24, time 10 gives 10 + 36 = 46.
  compTime->value = time + static_cast<A_long>(std::lround(effect->layer().startTime * scale));
  return kAegpOk;
}

// The camera the composition is seen through at that time: the one set for effects, otherwise the topmost
// camera whose video is on and which is present at that time.
A_Err getEffectCamera(PF_ProgPtr ref, const A_Time* compTime, AEGP_LayerH* camera) {
  if (camera == nullptr) return kAegpBadArgument;
  *camera = nullptr;
  EffectInstance* effect = effectOf(ref);
  if (effect == nullptr || compTime == nullptr || compTime->scale == 0) return kAegpBadArgument;
  const Composition* comp = effect->layer().comp;
  // Having no composition, or the fault being on, is success with a null camera, not an error.
  if (comp == nullptr || SimulatedHost::active().faults().noEffectCamera) return kAegpOk;
  const double seconds = secondsOf(*compTime);
  // An effectCameraId of 0 means no camera is set for effects; a set id with no matching layer
  // yields a null camera.
  Layer* layer =
      comp->effectCameraId != 0 ? comp->layerById(comp->effectCameraId) : comp->activeCamera(seconds);
  *camera = reinterpret_cast<AEGP_LayerH>(layer);
  return kAegpOk;
}

}  // namespace

const void* pfInterfaceSuite1() {
  static const PublishedSuite<AEGP_PFInterfaceSuite1, 5> suite([] {
    AEGP_PFInterfaceSuite1 s{};
    s.AEGP_GetEffectLayer = guarded<getEffectLayer>;
    s.AEGP_GetNewEffectForEffect = guarded<getNewEffectForEffect>;
    s.AEGP_ConvertEffectToCompTime = guarded<convertEffectToCompTime>;
    s.AEGP_GetEffectCamera = guarded<getEffectCamera>;
    return s;
  }());
  return suite.table();
}

}  // namespace stratova::hostsim
