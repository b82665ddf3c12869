#include "host/host_frame.h"

#include "host/comp_queries.h"
#include "host/suite_access.h"

namespace stratova {

bool HostFrame::queryCompCamera(CameraBasis& camera, int32_t& compW, int32_t& compH) {
  return stratova::queryCompCamera(in_data_, camera.camPos, camera.vFwd, camera.vRight, camera.vUp,
                                   camera.hFov, compW, compH);
}

bool HostFrame::querySourceLayerSize(float& layerW, float& layerH) {
  return stratova::querySourceLayerSize(in_data_, layerW, layerH);
}

void HostFrame::queryPixelFormat(const FrameImage& image, uint32_t& formatCode) {
  ScopedSuite<PF_WorldSuite2> worlds(in_data_->pica_basicP, kPFWorldSuite, kPFWorldSuiteVersion2);
  if (!worlds || image.hostRecord == nullptr) return;
  PF_PixelFormat format = formatCode;
  if (worlds->PF_GetPixelFormat(static_cast<const PF_EffectWorld*>(image.hostRecord), &format) == PF_Err_NONE)
    formatCode = format;
}

FrameImage frameImageOf(const PF_LayerDef* world) {
  if (world == nullptr) return {};
  return {{world->width, world->height, world->rowbytes, world->data}, world};
}

}  // namespace stratova
