/*
 * One atomic holds the identifier, and its release store pairs with the acquire loads across
 * threads.
 */
#include "host/plugin_state.h"

namespace stratova {

namespace {
std::atomic<AEGP_PluginID> gPluginId{0};
}

AEGP_PluginID pluginId() {
  return gPluginId.load(std::memory_order_acquire);
}
void setPluginId(AEGP_PluginID id) {
  gPluginId.store(id, std::memory_order_release);
}

}  // namespace stratova
