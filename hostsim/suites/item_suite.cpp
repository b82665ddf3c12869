/*
 * Serves the item suite's two read-only calls, which report an item's size in pixels and its pixel
 * aspect ratio. Both values come straight from the Item fields the handle points at.
 */
#include "hostsim/host.h"
#include "hostsim/suites/guarded.h"
#include "hostsim/suites/published_suite.h"
#include "hostsim/suites/suite_tables.h"

namespace stratova::hostsim {

namespace {

A_Err getItemDimensions(AEGP_ItemH item, A_long* width, A_long* height) {
  if (item == nullptr || width == nullptr || height == nullptr) return kAegpBadArgument;
  // The handle is the Item pointer itself, as getItemFromComp and getLayerSourceItem hand it out.
  const Item* i = reinterpret_cast<const Item*>(item);
  *width = i->width;
  *height = i->height;
  return kAegpOk;
}

A_Err getItemPixelAspectRatio(AEGP_ItemH item, A_Ratio* ratio) {
  if (item == nullptr || ratio == nullptr) return kAegpBadArgument;
  *ratio = reinterpret_cast<const Item*>(item)->pixelAspect;
  return kAegpOk;
}

}  // namespace

const void* itemSuite14() {
  // The 26 is the published slot count; every slot not set below stays a trap.
  static const PublishedSuite<AEGP_ItemSuite9, 26> suite([] {
    AEGP_ItemSuite9 s{};
    s.AEGP_GetItemDimensions = guarded<getItemDimensions>;
    s.AEGP_GetItemPixelAspectRatio = guarded<getItemPixelAspectRatio>;
    return s;
  }());
  return suite.table();
}

}  // namespace stratova::hostsim
