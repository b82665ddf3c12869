/*
 * Turns a scene's camera into the still values and keyframe tracks the host keeps, then rebuilds
 * the camera layer's rows at a time. cameraTracksOf fills each missing value with a default; when
 * the scene gives the rows whole, only those rows, the position taken from them and the zoom are
 * set. cameraRowsAt then returns those rows unchanged, or otherwise aims the keyed or still
 * position at the keyed or still point of interest.
 */
#include "scene/camera_tracks.h"

namespace stratova::cli {

namespace {
// Each key's frame becomes seconds through frameTime; its value and in and out are passed on
// unchanged.
template <typename V>
hostmath::Track<V> trackOf(const std::vector<SceneKey<V>>& keys,
                           const std::function<double(long)>& frameTime) {
  hostmath::Track<V> track;
  for (const SceneKey<V>& key : keys) track.set(frameTime(key.frame), key.value, key.in, key.out);
  return track;
}
}  // namespace

CameraTracks cameraTracksOf(const Scene& scene, const std::function<double(long frame)>& frameTime) {
  // Dereferenced without a check: the scene must have a camera.
  const SceneCamera& c = *scene.camera;
  const Animated<double> zoom = c.zoom.value_or(Animated<double>{defaultCameraZoom(scene.compW), {}});
  const Animated<Vec3> target =
      c.pointOfInterest.value_or(Animated<Vec3>{defaultPointOfInterest(scene.compW, scene.compH), {}});
  CameraTracks camera;
  camera.zoom = zoom.still;
  camera.zoomKeys = trackOf(zoom.keys, frameTime);
  // This early return leaves the point of interest and position tracks empty; cameraRowsAt never
  // reads them while matrix is set.
  if (c.matrix) {
    const std::array<double, 12>& m = *c.matrix;
    camera.matrix = hostmath::CameraRows{
        {{m[0], m[1], m[2]}, {m[3], m[4], m[5]}, {m[6], m[7], m[8]}, {m[9], m[10], m[11]}}};
    camera.position = camera.matrix->at(3);
    return camera;
  }
  camera.pointOfInterest = target.still;
  camera.pointOfInterestKeys = trackOf(target.keys, frameTime);
  // The default position depends only on the still target and still zoom, so keys on either never
  // move it.
  camera.position = c.position ? c.position->still : defaultCameraPosition(target.still, zoom.still);
  if (c.position) camera.positionKeys = trackOf(c.position->keys, frameTime);
  return camera;
}

hostmath::CameraRows cameraRowsAt(const CameraTracks& camera, double time) {
  if (camera.matrix) return *camera.matrix;
  return hostmath::aimedCameraRows(camera.positionKeys.at(time, camera.position),
                                   camera.pointOfInterestKeys.at(time, camera.pointOfInterest));
}

}  // namespace stratova::cli
