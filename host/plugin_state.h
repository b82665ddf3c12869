// The module's process-wide plug-in identifier, obtained at global setup (0 until then, and always in
// Premiere Pro). Written only by global setup, before any render; read by the host queries.
#pragma once

#include <atomic>

#include "sdk/suites.h"

namespace stratova {

AEGP_PluginID pluginId();
void setPluginId(AEGP_PluginID id);

inline bool isPremiere(const PF_InData* in_data) {
  return in_data->appl_id == PF_APPL_ID_PREMIERE;
}

}  // namespace stratova
