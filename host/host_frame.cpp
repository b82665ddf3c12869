/*
 * Answers the frame pipeline's questions from the host. The camera and layer-size queries are
 * passed on to the comp_queries functions. Pixel format, GPU choice and the caster report each
 * acquire their suite for the length of one call. runParallel spreads a task over the host's
 * threads and rethrows, on the calling thread, the first exception any of them raised.
 */
#include "host/host_frame.h"

#include <exception>
#include <mutex>

#include "host/comp_queries.h"
#include "host/suite_access.h"
#include "sdk/stratova_gpu_suite.h"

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
  // formatCode keeps the caller's value when the suite or host record is missing or the call
  // fails.
  if (!worlds || image.hostRecord == nullptr) return;
  PF_PixelFormat format = formatCode;
  if (worlds->PF_GetPixelFormat(static_cast<const PF_EffectWorld*>(image.hostRecord), &format) == PF_Err_NONE)
    formatCode = format;
}

GpuDeviceChoice HostFrame::gpuDeviceChoice() {
  ScopedSuite<Stratova_GpuChoiceSuite2> gpu(in_data_->pica_basicP, kStratovaGpuChoiceSuite,
                                            kStratovaGpuChoiceSuiteVersion2);
  Stratova_GpuChoice choice = Stratova_GpuChoice_HARDWARE_ONLY;
  // A missing suite, a missing function or a nonzero result all mean hardware only, and so does
  // any choice not matched below.
  if (!gpu || gpu->GetGpuChoice == nullptr || gpu->GetGpuChoice(&choice) != 0)
    return GpuDeviceChoice::HardwareOnly;
  if (choice == Stratova_GpuChoice_OFF) return GpuDeviceChoice::None;
  if (choice == Stratova_GpuChoice_ANY) return GpuDeviceChoice::Any;
  return GpuDeviceChoice::HardwareOnly;
}

void HostFrame::reportCaster(FrameCaster caster, const std::string& whyNotGpu) {
  ScopedSuite<Stratova_GpuChoiceSuite2> gpu(in_data_->pica_basicP, kStratovaGpuChoiceSuite,
                                            kStratovaGpuChoiceSuiteVersion2);
  if (!gpu || gpu->ReportFrameCaster == nullptr) return;
  // Any caster other than Gpu or Cpu is reported as NOTHING.
  const Stratova_FrameCaster code = caster == FrameCaster::Gpu   ? Stratova_FrameCaster_GPU
                                    : caster == FrameCaster::Cpu ? Stratova_FrameCaster_CPU
                                                                 : Stratova_FrameCaster_NOTHING;
  gpu->ReportFrameCaster(in_data_->effect_ref, code, whyNotGpu.c_str());  // its result is not examined
}

namespace {

// What the host's threads run: the task, and the first exception one of them raised, which must not cross
// into the host.
struct ParallelTasks {
  // This is borrowed from runParallel's argument and must outlive the iteration.
  const std::function<void(int32_t)>* task;
  std::mutex mutex;
  std::exception_ptr error;
};

PF_Err runTask(void* refcon, A_long /*thread_index*/, A_long i, A_long /*iterations*/) {
  auto* tasks = static_cast<ParallelTasks*>(refcon);
  try {
    (*tasks->task)(i);
    return PF_Err_NONE;
  } catch (...) {
    std::lock_guard<std::mutex> lock(tasks->mutex);
    if (!tasks->error) tasks->error = std::current_exception();
    return PF_Err_INTERNAL_STRUCT_DAMAGED;
  }
}

}  // namespace

int32_t HostFrame::runParallel(int32_t count, const std::function<void(int32_t)>& task) {
  ScopedSuite<PF_Iterate8Suite1> iterate(in_data_->pica_basicP, kPFIterate8Suite, kPFIterate8SuiteVersion1);
  // Falls back to the base class, which the header describes as running the tasks on this thread.
  if (!iterate || iterate->iterate_generic == nullptr) return FrameHost::runParallel(count, task);
  ParallelTasks tasks{&task, {}, nullptr};
  const PF_Err err = iterate->iterate_generic(count, &tasks, runTask);
  // A captured exception takes precedence over err, whatever the service returned.
  if (tasks.error) std::rethrow_exception(tasks.error);
  return err;
}

FrameImage frameImageOf(const PF_LayerDef* world) {
  if (world == nullptr) return {};
  // The world itself rides along as hostRecord, which queryPixelFormat casts back to read its
  // format.
  return {{world->width, world->height, world->rowbytes, world->data}, world};
}

}  // namespace stratova
