/*
 * Serves the stream suite: stream references to a camera layer's zoom or to an effect parameter, a
 * stream's value at a given time, and an effect parameter's expression text and enabled state. A
 * stream reference is a heap StreamObject, counted as outstanding from creation until
 * disposeStream. Stream values are counted the same way until disposeStreamValue. The calls that
 * create or read streams compare the plugin id with the one the host issued. Expression changes
 * record undo steps that put the old expression back, or remove one that did not exist before.
 */
#include <string>

#include "hostsim/host.h"
#include "hostsim/param_values.h"
#include "hostsim/suites/guarded.h"
#include "hostsim/suites/published_suite.h"
#include "hostsim/suites/stream_objects.h"
#include "hostsim/suites/suite_tables.h"

namespace stratova::hostsim {

namespace {

StreamObject* asStream(AEGP_StreamRefH h) {
  return reinterpret_cast<StreamObject*>(h);
}

AEGP_StreamRefH track(StreamObject* stream) {
  // Each new reference is counted here so that disposeStream's decrement balances it.
  SimulatedHost::active().countObject(&OutstandingObjects::streams, 1);
  return reinterpret_cast<AEGP_StreamRefH>(stream);
}

A_Err getNewLayerStream(AEGP_PluginID id, AEGP_LayerH layer, AEGP_LayerStream which,
                        AEGP_StreamRefH* stream) {
  if (stream == nullptr) return kAegpBadArgument;
  *stream = nullptr;
  Layer* l = reinterpret_cast<Layer*>(layer);
  if (id != SimulatedHost::active().issuedPluginId() || l == nullptr) return kAegpBadArgument;
  // A valid request for any stream other than a camera's zoom is not found, not a bad argument.
  if (which != AEGP_LayerStream_ZOOM || l->kind != LayerKind::Camera) return kAegpNotFound;
  *stream = track(new StreamObject{StreamObject::Kind::LayerZoom, l, nullptr, 0});
  return kAegpOk;
}

A_Err getNewEffectStreamByIndex(AEGP_PluginID id, AEGP_EffectRefH effect, PF_ParamIndex index,
                                AEGP_StreamRefH* stream) {
  if (stream == nullptr) return kAegpBadArgument;
  *stream = nullptr;
  SimulatedHost& host = SimulatedHost::active();
  const auto* ref = reinterpret_cast<const EffectRefObject*>(effect);
  if (id != host.issuedPluginId() || ref == nullptr) return kAegpBadArgument;
  // Index 0 is excluded, so with four parameters only indices 1 to 3 are accepted.
  if (index < 1 || index >= static_cast<PF_ParamIndex>(ref->effect->params().size())) return kAegpBadArgument;
  // The fault holds the parameter indices the host refuses, which lets tests check how the module
  // handles a missing stream.
  if (host.faults().refuseEffectStreams.count(index)) return kAegpNotFound;
  *stream = track(new StreamObject{StreamObject::Kind::EffectParam, nullptr, ref->effect, index});
  return kAegpOk;
}

A_Err disposeStream(AEGP_StreamRefH stream) {
  if (stream == nullptr) return kAegpBadArgument;
  delete asStream(stream);
  SimulatedHost::active().countObject(&OutstandingObjects::streams, -1);
  return kAegpOk;
}

// The stream's value at the given time, in composition time or in the time of the stream's layer. An
// expression that cannot be evaluated is an error: no value is made.
A_Err getNewStreamValue(AEGP_PluginID id, AEGP_StreamRefH stream, AEGP_LTimeMode mode, const A_Time* time,
                        A_Boolean preExpression, AEGP_StreamValue2* value) {
  if (stream == nullptr || value == nullptr || time == nullptr || time->scale == 0) return kAegpBadArgument;
  if (id != SimulatedHost::active().issuedPluginId()) return kAegpBadArgument;
  if (mode != AEGP_LTimeMode_CompTime && mode != AEGP_LTimeMode_LayerTime) return kAegpBadArgument;
  const StreamObject* s = asStream(stream);
  // The owning layer supplies the offset used for layer time; for an effect stream it is the
  // effect's layer.
  const Layer& owner = s->kind == StreamObject::Kind::LayerZoom ? *s->layer : s->effect->layer();
  // Example: a layer starting at 2.0 s, asked in layer time for 24/24, is read at 3.0 s
  // composition time.
  const double seconds = secondsOf(*time) + (mode == AEGP_LTimeMode_LayerTime ? owner.startTime : 0.0);
  AEGP_StreamValue2 result{};
  result.streamH = stream;
  try {
    if (s->kind == StreamObject::Kind::LayerZoom) {
      const CameraSettings& camera = s->layer->camera;
      // An evaluated expression value is used only when the post-expression value is asked for and
      // one is set; otherwise the keyframed zoom at that time is used.
      result.val.one_d =
          !preExpression && camera.zoomExpressionValue ? *camera.zoomExpressionValue : camera.zoomAt(seconds);
    } else if (s->effect->param(s->index)->param_type == PF_Param_LAYER) {
      result.val.layer_id =
          static_cast<AEGP_LayerIDVal>(streamValueOf(*s->effect, s->index, preExpression, seconds));
    } else {
      result.val.one_d = streamValueOf(*s->effect, s->index, preExpression, seconds);
    }
  } catch (const ExpressionError& e) {
    SimulatedHost::active().reportViolation(std::string("stream value requested: ") + e.what());
    return kAegpBadArgument;
  }
  *value = result;
  SimulatedHost::active().countObject(&OutstandingObjects::streamValues, 1);
  return kAegpOk;
}

A_Err disposeStreamValue(AEGP_StreamValue2* value) {
  // Clearing streamH marks the value disposed, so a second dispose of the same value sees null and
  // is refused.
  if (value == nullptr || value->streamH == nullptr) return kAegpBadArgument;
  value->streamH = nullptr;
  SimulatedHost::active().countObject(&OutstandingObjects::streamValues, -1);
  return kAegpOk;
}

ParamExpression* expressionOf(AEGP_PluginID id, AEGP_StreamRefH stream) {
  StreamObject* s = asStream(stream);
  if (s == nullptr || id != SimulatedHost::active().issuedPluginId() ||
      s->kind != StreamObject::Kind::EffectParam)
    return nullptr;
  // The subscript may add an entry, which is why callers read whether the expression existed
  // before calling this.
  return &s->effect->expressions()[s->index];
}

// Records how to put an expression back as it was, dropping it when it did not exist before.
void recordExpressionUndo(EffectInstance* effect, int index, const ParamExpression& before, bool existed) {
  // The lambda copies the old expression, so undo does not depend on the live entry.
  SimulatedHost::active().recordUndo([effect, index, before, existed] {
    if (existed)
      effect->expressions()[index] = before;
    else
      effect->expressions().erase(index);
  });
}

A_Err setExpressionState(AEGP_PluginID id, AEGP_StreamRefH stream, A_Boolean enabled) {
  StreamObject* s = asStream(stream);
  // Existence is read before expressionOf, because that lookup can create the entry.
  const bool existed = s && s->effect && s->effect->expressions().count(s->index);
  ParamExpression* e = expressionOf(id, stream);
  if (e == nullptr) return kAegpBadArgument;
  recordExpressionUndo(s->effect, s->index, *e, existed);
  e->enabled = enabled != 0;
  return kAegpOk;
}

A_Err setExpression(AEGP_PluginID id, AEGP_StreamRefH stream, const A_UTF16Char* text) {
  StreamObject* s = asStream(stream);
  const bool existed = s && s->effect && s->effect->expressions().count(s->index);
  if (text == nullptr) return kAegpBadArgument;
  ParamExpression* e = expressionOf(id, stream);
  if (e == nullptr) return kAegpBadArgument;
  recordExpressionUndo(s->effect, s->index, *e, existed);
  // The text is replaced, not appended to, and units above 0x7F become "?" as in the composition
  // suite.
  e->text.clear();
  for (; *text != 0; ++text) e->text.push_back(*text < 0x80 ? static_cast<char>(*text) : '?');
  return kAegpOk;
}

}  // namespace

const void* streamSuite11() {
  // The 23 is the published slot count; every slot not set below stays a trap.
  static const PublishedSuite<AEGP_StreamSuite6, 23> suite([] {
    AEGP_StreamSuite6 s{};
    s.AEGP_GetNewLayerStream = guarded<getNewLayerStream>;
    s.AEGP_GetNewEffectStreamByIndex = guarded<getNewEffectStreamByIndex>;
    s.AEGP_DisposeStream = guarded<disposeStream>;
    s.AEGP_GetNewStreamValue = guarded<getNewStreamValue>;
    s.AEGP_DisposeStreamValue = guarded<disposeStreamValue>;
    s.AEGP_SetExpressionState = guarded<setExpressionState>;
    s.AEGP_SetExpression = guarded<setExpression>;
    return s;
  }());
  return suite.table();
}

}  // namespace stratova::hostsim
