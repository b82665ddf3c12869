// One handler per host command. Each may raise a host error code (HostError) or std::bad_alloc; the
// entry point turns those into the command's result.
#pragma once

#include "sdk/effect_api.h"

namespace stratova {

PF_Err aboutCommand(const PF_InData* in_data, PF_OutData* out_data);
PF_Err globalSetupCommand(const PF_InData* in_data, PF_OutData* out_data);
PF_Err globalSetdownCommand();
PF_Err paramsSetupCommand(PF_InData* in_data, PF_OutData* out_data);
PF_Err renderCommand(PF_InData* in_data, PF_ParamDef* params[], PF_LayerDef* output);
PF_Err userChangedParamCommand(const PF_InData* in_data, const void* extra);

}  // namespace stratova
