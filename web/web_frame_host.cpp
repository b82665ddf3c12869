/*
 * Answers the frame pipeline's host queries from the prepared scene and the frame's values, and
 * hands parallel work to the shared task pool.
 */
#include "web/web_frame_host.h"

#include "core/host_conversions.h"

namespace stratova::web {

bool WebFrameHost::queryCompCamera(CameraBasis& camera, int32_t& compW, int32_t& compH) {
  compW = scene_.scene.compW;
  compH = scene_.scene.compH;
  // The composition size is written even when there are no camera rows, so callers get it on a
  // false return too.
  if (!values_.cameraRows) return false;
  setCameraRows(camera, *values_.cameraRows);
  const auto zoom = static_cast<float>(values_.cameraZoom);
  if (zoomGivesFieldOfView(zoom)) camera.hFov = fieldOfViewForZoom(zoom, compW);
  return true;
}

bool WebFrameHost::querySourceLayerSize(float& layerW, float& layerH) {
  layerW = layerW_;
  layerH = layerH_;
  return layerW > 0.0f && layerH > 0.0f;
}

int32_t WebFrameHost::runParallel(int32_t count, const std::function<void(int32_t)>& task) {
  pool_.run(count, task);
  return 0;
}

}  // namespace stratova::web
