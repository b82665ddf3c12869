// A render of a scene's frames planned before anything loads, the same for every front end (`stratova
// render`, the preview's render button, the farm's check of its tasks): which frames, under which names,
// none of them over a file the render reads, which are written already, and whether the render's images fit
// in memory. The messages are those of `stratova render`, naming its flags.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "imageio/frame_range.h"
#include "scene/scene.h"
#include "sequence/frame_sink.h"
#include "sequence/render_memory.h"
#include "sequence/video_encoding.h"

namespace stratova::cli {

// What a front end asks for.
struct RenderRequest {
  std::string output;
  // As --frames takes them; none: every frame of a scene file's composition, else its first frame as a
  // still, whose names are taken as written.
  std::optional<std::string> frames;
  bool skipExisting = false;
  int downsample = 1;
  int jobs = 1;           // frames rendered at once
  int renderThreads = 1;  // the host's render threads
  bool gpuMayRun = false;
  bool gpuRequired = false;  // the device may be a CPU one, whose buffers are this process's
  uint64_t memoryLimit = 0;  // bytes the render's images may take; 0: the default
  VideoChoices video;
};

struct RenderPlan {
  OutputKind kind = OutputKind::Png;
  FrameNaming naming = FrameNaming::AsWritten;
  VideoEncoding video;
  uint64_t memoryLimit = 0;
  std::vector<long> frames;   // to render; empty when every one is written already
  std::vector<long> leftOut;  // written already (skipExisting)
};

// Checks the request against the scene and the files it names, in that order: the output's format, the
// frames (within the composition, as a sequence's names need them, every numbered source frame there), no
// output among the inputs; removes what killed runs of this machine left of the outputs' temporaries; leaves
// out what is written already; refuses a render whose images do not fit in the memory limit and a video
// without ffmpeg. Throws UsageError, MemoryLimitError or RenderError.
RenderPlan planRender(const Scene& scene, const RenderRequest& request);

// The sizes that decide what a render of the scene's `frames` holds in memory, from the files' headers; the
// caller sets how it renders (frames in flight, threads, GPU).
RenderShape sceneRenderShape(const Scene& scene, const std::vector<long>& frames, int downsample,
                             OutputKind output, FrameNaming naming);

}  // namespace stratova::cli
