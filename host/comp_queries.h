// The two questions every render asks the host: through which camera the composition is seen (and how
// large the composition is), and how large the source layer is at full resolution. Read-only; both
// report only success or failure and release everything they obtained on every path.
#pragma once

#include "core/host_conversions.h"
#include "sdk/suites.h"

namespace stratova {

// compW x compH become 1920 x 1080 first, then the composition's size whenever it can be read. On true
// the camera's vectors are written (rows of its layer-to-world matrix, unnormalised), and its hFov when
// the camera's zoom is above 0.001.
bool queryCompCamera(const PF_InData* in_data, Vec3& camPos, Vec3& vFwd, Vec3& vRight, Vec3& vUp, float& hFov,
                     int32_t& compW, int32_t& compH);

// layerW x layerH become 0 x 0 first; on true, the chosen Source Layer's (or the effect layer's) width
// times its pixel aspect ratio and its height.
bool querySourceLayerSize(const PF_InData* in_data, float& layerW, float& layerH);

}  // namespace stratova
