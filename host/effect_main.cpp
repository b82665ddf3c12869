// The module's only exported function: every host command comes in here and is handed to its handler.
// Nothing but a host error code ever leaves: exceptions are turned into error codes at this boundary.
#include <new>

#include "host/commands.h"
#include "host/suite_access.h"

using namespace stratova;

namespace {

PF_Err dispatch(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[],
                PF_LayerDef* output, void* extra) {
  switch (cmd) {
    case PF_Cmd_ABOUT:
      return aboutCommand(in_data, out_data);
    case PF_Cmd_GLOBAL_SETUP:
      return globalSetupCommand(in_data, out_data);
    case PF_Cmd_GLOBAL_SETDOWN:
      return globalSetdownCommand();
    case PF_Cmd_PARAMS_SETUP:
      return paramsSetupCommand(in_data, out_data);
    case PF_Cmd_RENDER:
      return renderCommand(in_data, params, output);
    case PF_Cmd_USER_CHANGED_PARAM:
      return userChangedParamCommand(in_data, extra);
    default:
      return PF_Err_NONE;
  }
}

bool needsRecords(PF_Cmd cmd) {
  return cmd == PF_Cmd_ABOUT || cmd == PF_Cmd_GLOBAL_SETUP || cmd == PF_Cmd_PARAMS_SETUP ||
         cmd == PF_Cmd_RENDER || cmd == PF_Cmd_USER_CHANGED_PARAM;
}

}  // namespace

STRATOVA_EXPORT PF_Err EffectMain(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[],
                                  PF_LayerDef* output, void* extra) {
  if (needsRecords(cmd) && (in_data == nullptr || out_data == nullptr)) return PF_Err_BAD_CALLBACK_PARAM;
  try {
    return dispatch(cmd, in_data, out_data, params, output, extra);
  } catch (HostError err) {
    return err;
  } catch (const std::bad_alloc&) {
    // Every buffer of the command is owned by a scope-bound object and has been released by now.
    return PF_Err_OUT_OF_MEMORY;
  } catch (...) {
    // No other exception may reach the host.
    return PF_Err_INTERNAL_STRUCT_DAMAGED;
  }
}
