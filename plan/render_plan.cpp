/*
 * Plans a render before any image loads. planRender fixes the output kind, video encoding and
 * frame naming; planFrames then chooses and checks the frames; only after that are the images'
 * sizes estimated against the memory limit. The order matters: the memory estimate reads
 * plan.frames, so planFrames must run first. A plan with no frames returns before the estimate and
 * before the ffmpeg check.
 */
#include "plan/render_plan.h"

#include <algorithm>

#include "imageio/image_memory.h"
#include "imageio/same_file.h"
#include "imageio/temporary_file.h"
#include "imageio/tool_errors.h"
#include "imageio/written_frame.h"
#include "scene/render_inputs.h"
#include "scene/scene_file.h"
#include "scene/scene_project.h"
#include "sequence/video_sink.h"

namespace stratova::cli {

namespace {

// Frames of a composition (asked for, or a scene file's) have numbered names; a still takes them as written.
FrameNaming namingOf(const Scene& scene, const RenderRequest& request) {
  // Either --frames or a scene file gives numbered names; only a still without --frames keeps -o
  // as written.
  return request.frames || !scene.file.empty() ? FrameNaming::Numbered : FrameNaming::AsWritten;
}

// Frames come from --frames as given. Without them, a still renders just startFrame and a scene
// file renders its whole composition: startFrame 10 with 3 frames gives 10, 11, 12.
std::vector<long> framesAskedFor(const Scene& scene, const RenderRequest& request, OutputKind kind) {
  if (request.frames) {
    std::vector<long> frames = parseFrames(*request.frames);
    if (isVideo(kind)) checkVideoFrames("--frames", *request.frames, frames);
    return frames;
  }
  if (scene.file.empty()) return {scene.startFrame};
  // The count is refused before the list is built, so a huge composition allocates nothing.
  if (scene.frameCount() > kMaxFramesAtOnce)
    throw UsageError("the scene's composition has " + std::to_string(scene.frameCount()) +
                     " frames, more than the " + std::to_string(kMaxFramesAtOnce) +
                     " one render takes: name the frames to render with --frames");
  std::vector<long> frames;
  for (long f = 0; f < scene.frameCount(); ++f) frames.push_back(scene.startFrame + f);
  return frames;
}

// The frames to render, each within the composition and none of them writing over a file the render reads.
void planFrames(const Scene& scene, const RenderRequest& request, RenderPlan& plan) {
  std::vector<long> frames = framesAskedFor(scene, request, plan.kind);
  checkFramesInScene(scene, frames);
  const std::string& output = request.output;
  // A video is one file, so only image outputs need a frame pattern; a still source needs none
  // either.
  if (plan.naming == FrameNaming::Numbered) {
    if (!isVideo(plan.kind)) checkFramePattern("-o", output);
    if (!scene.sourceStill) checkFramePattern("source", scene.source);
  }
  // Two frames written to out.png, for example, are refused; the --frames hint is added only when
  // the frames came from the whole composition.
  if (frames.size() > 1 && !isVideo(plan.kind) && !hasFramePlaceholder(output))
    throw UsageError("-o: " + output + " has no #### for the frame number of a sequence of " +
                     std::to_string(frames.size()) + " frames" +
                     (request.frames ? ""
                                     : " (the scene's whole composition; --frames " +
                                           std::to_string(scene.startFrame) + " renders one)"));
  if (numberedSource(scene, plan.naming)) checkSourceFramesExist(scene, frames);
  std::vector<std::string> outputs;
  if (isVideo(plan.kind))
    outputs.push_back(output);
  else
    for (long f : frames) outputs.push_back(fileOfFrame(output, plan.naming, f));
  // The check uses the names that would be written, and runs before temporaries are removed or any
  // frame is left out.
  refuseOutputsAmongInputs(outputs, renderInputs(scene, frames, plan.naming));
  // What killed runs on this machine left of these files' temporaries (runs still alive keep theirs).
  removeStaleTemporaries(outputs);
  if (request.skipExisting) {
    if (isVideo(plan.kind)) throw UsageError("--skip-existing: applies to image files, not to a video file");
    // Each frame lands in either leftOut or frames, keeping its order; the check may throw
    // UsageError for a path that cannot be examined.
    for (long f : frames)
      (isWrittenFrame(fileOfFrame(output, plan.naming, f)) ? plan.leftOut : plan.frames).push_back(f);
  } else {
    plan.frames = std::move(frames);
  }
}

}  // namespace

RenderPlan planRender(const Scene& scene, const RenderRequest& request) {
  RenderPlan plan;
  plan.kind = outputKindFor(request.output);  // an unwritable format is refused before any work
  plan.video = videoEncodingFor(request.output, request.video);
  plan.video.pixelAspect = scene.compPixelAspect;
  frameDepthOf(scene.bitsPerChannel);
  plan.naming = namingOf(scene, request);
  planFrames(scene, request, plan);
  // With nothing to render, memoryLimit stays 0 and neither memory nor ffmpeg is checked.
  if (plan.frames.empty()) return plan;
  // Everything the render's images need, told from the files' headers before any is read whole.
  plan.memoryLimit = request.memoryLimit > 0 ? request.memoryLimit : defaultMemoryLimit();
  RenderShape shape = sceneRenderShape(scene, plan.frames, request.downsample, plan.kind, plan.naming);
  // There are never more frames in flight than frames: jobs 8 with 3 frames gives 3, and jobs 0
  // counts as 1.
  shape.framesInFlight =
      static_cast<int>(std::min<size_t>(static_cast<size_t>(std::max(request.jobs, 1)), plan.frames.size()));
  shape.renderThreads = request.renderThreads;
  shape.gpuMayRun = request.gpuMayRun;
  shape.gpu = request.gpuRequired;
  checkRenderMemory(estimateRenderMemory(shape), plan.memoryLimit);
  if (isVideo(plan.kind)) requireFfmpeg(plan.video.codec);
  return plan;
}

RenderShape sceneRenderShape(const Scene& scene, const std::vector<long>& frames, int downsample,
                             OutputKind output, FrameNaming naming) {
  const SceneImages images = sceneImagesOf(scene, frames, naming);
  RenderShape shape;
  shape.source = images.source;
  shape.sourceIsSequence = images.sourceIsSequence;
  shape.input = images.input;
  shape.compW = scene.compW;
  shape.compH = scene.compH;
  shape.downsample = downsample;
  shape.bitsPerChannel = scene.bitsPerChannel;
  shape.output = output;
  return shape;
}

}  // namespace stratova::cli
