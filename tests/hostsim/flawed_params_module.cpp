// An effect module whose parameter setup succeeds but leaves its parameters inconsistent, in the one way
// FLAW names (one module is built for each): a count that differs from what it declared, a popup whose
// choices do not match its count, a name without its terminating zero, a slider whose default lies
// outside its valid range, or a group that is never ended.
#include <cstring>

#include "sdk/effect_api.h"

namespace {

PF_ParamDef slider(const char* name) {
  PF_ParamDef def{};
  def.param_type = PF_Param_FLOAT_SLIDER;
  std::strncpy(def.name, name, sizeof def.name - 1);
  def.u.fs_d.valid_min = def.u.fs_d.slider_min = 0;
  def.u.fs_d.valid_max = def.u.fs_d.slider_max = 100;
  def.u.fs_d.value = def.u.fs_d.dephault = 10;
  return def;
}

}  // namespace

STRATOVA_EXPORT PF_Err EffectMain(PF_Cmd cmd, PF_InData* in, PF_OutData* out, PF_ParamDef*[], PF_LayerDef*,
                                  void*) {
  if (cmd != PF_Cmd_PARAMS_SETUP) return PF_Err_NONE;
  PF_ParamDef depth = slider("Depth");
  A_long declared = 2;  // the input layer and Depth
#if defined(FLAW_COUNT)
  declared = 3;
#elif defined(FLAW_POPUP)
  depth.param_type = PF_Param_POPUP;
  depth.u.pd = {};
  depth.u.pd.num_choices = 3;
  depth.u.pd.dephault = 1;
  depth.u.pd.u.namesptr = "Near|Far";
#elif defined(FLAW_NAME)
  std::memset(depth.name, 'x', sizeof depth.name);
#elif defined(FLAW_SLIDER)
  depth.u.fs_d.dephault = 150;
#elif defined(FLAW_GROUP)
  PF_ParamDef group{};
  group.param_type = PF_Param_GROUP_START;
  std::strncpy(group.name, "Shape", sizeof group.name - 1);
  if (PF_Err err = in->inter.add_param(in->effect_ref, -1, &group)) return err;
  ++declared;
#endif
  if (PF_Err err = in->inter.add_param(in->effect_ref, -1, &depth)) return err;
  out->num_params = declared;
  return PF_Err_NONE;
}
