/*
 * Builds the two inputs the GPU kernel reads for a frame: the constant block, filled from the
 * camera basis and frame sizes with its row-stride row left at 0, and one 80-byte record per clone
 * instance, in list order.
 */
#include "raycast/kernel_layout.h"

#include <algorithm>

#include "core/float_math.h"

namespace stratova {

KernelConstants kernelConstantsFor(const CameraBasis& camera, int32_t outW, int32_t outH, int32_t srcW,
                                   int32_t srcH, int32_t numInstances) {
  KernelConstants cb;
  cb.width = outW;
  cb.height = outH;
  cb.srcWidth = srcW;
  cb.srcHeight = srcH;
  cb.numInstances = numInstances;
  cb.composite = 0;  // compositing happens after the cast, for every path
  cb.camPosX = camera.camPos.x, cb.camPosY = camera.camPos.y, cb.camPosZ = camera.camPos.z;
  cb.vFwdX = camera.vFwd.x, cb.vFwdY = camera.vFwd.y, cb.vFwdZ = camera.vFwd.z;
  cb.vRightX = camera.vRight.x, cb.vRightY = camera.vRight.y, cb.vRightZ = camera.vRight.z;
  cb.vUpX = camera.vUp.x, cb.vUpY = camera.vUp.y, cb.vUpZ = camera.vUp.z;
  // The kernel is given the tangent of half the angle, not the angle itself.
  cb.tanHFov = tanF(camera.hFov * 0.5f);
  // Height is clamped to 1 so a zero-height frame divides by 1: 640 x 0 gives aspect 640.
  cb.aspect = static_cast<float>(outW) / static_cast<float>(std::max(outH, 1));
  cb.dofQuality = 16;
  return cb;
}

std::vector<PackedInstance> packInstances(const CloneInstanceList& instances) {
  // Value-initialised, so the three words after insetPx stay 0.
  std::vector<PackedInstance> packed(instances.size(), PackedInstance{});
  for (size_t i = 0; i < instances.size(); ++i) {
    const CloneInstance& c = instances[i];
    PackedInstance& p = packed[i];
    p.c_alpha[0] = c.center.x, p.c_alpha[1] = c.center.y, p.c_alpha[2] = c.center.z, p.c_alpha[3] = c.alpha;
    p.u_depth[0] = c.halfU.x, p.u_depth[1] = c.halfU.y, p.u_depth[2] = c.halfU.z, p.u_depth[3] = c.depth;
    // The source rectangle and brightness fill the fourth lanes and the pad_ row in the kernel's
    // order, not the instance's.
    p.v_pad[0] = c.halfV.x, p.v_pad[1] = c.halfV.y, p.v_pad[2] = c.halfV.z, p.v_pad[3] = c.uv_v1;
    p.pad_[0] = c.uv_u0, p.pad_[1] = c.brightness, p.pad_[2] = c.uv_v0, p.pad_[3] = c.uv_u1;
    p.pad2_[0] = c.insetPx;
  }
  return packed;
}

}  // namespace stratova
