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

namespace {
PF_Err runTask(void* refcon, A_long /*thread_index*/, A_long i, A_long /*iterations*/) {
  (*static_cast<const std::function<void(int32_t)>*>(refcon))(i);
  return PF_Err_NONE;
}
}  // namespace

void HostFrame::runParallel(int32_t count, const std::function<void(int32_t)>& task) {
  ScopedSuite<PF_Iterate8Suite1> iterate(in_data_->pica_basicP, kPFIterate8Suite, kPFIterate8SuiteVersion1);
  if (iterate && iterate->iterate_generic != nullptr &&
      iterate->iterate_generic(count, const_cast<std::function<void(int32_t)>*>(&task), runTask) ==
          PF_Err_NONE)
    return;
  // Without the service, or if it failed, every task runs here; a task run twice writes the same floats.
  FrameHost::runParallel(count, task);
}

FrameImage frameImageOf(const PF_LayerDef* world) {
  if (world == nullptr) return {};
  return {{world->width, world->height, world->rowbytes, world->data}, world};
}

}  // namespace stratova
