// The GPU kernel's view of a frame: its 128-byte constant block and its 80-byte instance records, laid out
// byte for byte as the kernel source declares them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/clone_instance.h"
#include "core/render_settings.h"

namespace stratova {

// The kernel's constant block CB: eight 16-byte rows.
struct KernelConstants {
  int32_t width = 0;
  int32_t height = 0;
  int32_t srcWidth = 0;
  int32_t srcHeight = 0;
  int32_t numInstances = 0;
  int32_t composite = 0;
  int32_t reserved0 = 0;
  int32_t _pad0 = 0;
  float camPosX = 0, camPosY = 0, camPosZ = 0, _pad1 = 0;
  float vFwdX = 0, vFwdY = 0, vFwdZ = 0, _pad2 = 0;
  float vRightX = 0, vRightY = 0, vRightZ = 0, _pad3 = 0;
  float vUpX = 0, vUpY = 0, vUpZ = 0, _pad4 = 0;
  float tanHFov = 0;
  float aspect = 0;
  int32_t dofQuality = 0;
  float _pad6 = 0;
  int32_t outRowFloats = 0;  // the last row is filled by the dispatch
  int32_t inRowFloats = 0;
  int32_t distRowFloats = 0;
  int32_t _pad7 = 0;
};
static_assert(sizeof(KernelConstants) == 128, "the constant block is 128 bytes");
static_assert(offsetof(KernelConstants, camPosX) == 32 && offsetof(KernelConstants, tanHFov) == 96 &&
                  offsetof(KernelConstants, outRowFloats) == 112,
              "constant block offsets");
// The pipeline fills the first 112 bytes; the dispatch appends the row strides.
inline constexpr size_t kKernelConstantsHeadBytes = 112;

// One instance as the kernel reads it: five float4 rows.
struct PackedInstance {
  float c_alpha[4];  // center.xyz, alpha
  float u_depth[4];  // halfU.xyz, depth (not read by the kernel)
  float v_pad[4];    // halfV.xyz, uv_v1
  float pad_[4];     // uv_u0, brightness, uv_v0, uv_u1
  float pad2_[4];    // insetPx, 0, 0, 0
};
static_assert(sizeof(PackedInstance) == 80, "a packed instance is 80 bytes");

// The constants the pipeline supplies for a frame of outW x outH from a source of srcW x srcH.
KernelConstants kernelConstantsFor(const CameraBasis& camera, int32_t outW, int32_t outH, int32_t srcW,
                                   int32_t srcH, int32_t numInstances);

// The instances in list order, each field copied bit for bit; unused words are 0.
std::vector<PackedInstance> packInstances(const CloneInstanceList& instances);

}  // namespace stratova
