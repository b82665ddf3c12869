// What a render holds in memory at once, told from the sizes of its images before any file is read whole
// or any image allocated: the decoded files (the host's own images, at full resolution), the host's layers
// below full resolution and its outputs, what the module keeps for each frame it renders (its float copy of
// the source, its float cast buffer, the bevel's distance field and the caster's tables) times the frames
// in flight, the GPU's buffers when a CPU device may be chosen (a hardware device keeps them in its own
// memory) and the writing of a frame. The program itself and its libraries come on top, a fixed base.
#pragma once

#include <cstdint>
#include <optional>

#include "imageio/image_files.h"
#include "sequence/frame_sink.h"

namespace stratova::cli {

struct RenderShape {
  std::optional<ImageHeader> source;  // none: no source layer
  bool sourceIsSequence = false;      // numbered files, one read for every frame in flight
  std::optional<ImageHeader> input;   // the effect layer's file; none: a transparent composition-sized layer
  int compW = 0, compH = 0;
  int downsample = 1;
  int bitsPerChannel = 8;
  int framesInFlight = 1;
  OutputKind output = OutputKind::Png;
  int renderThreads = 1;   // the host's render threads
  bool gpuMayRun = false;  // the GPU is not off: the module may stage frames for it
  bool gpu = false;  // a GPU device whose buffers are in the process's memory (a CPU device) may be used
};

struct RenderMemory {
  uint64_t files = 0;       // decoded files, and what reading them takes
  uint64_t hostImages = 0;  // the host's layer images and output images
  uint64_t module = 0;      // what the module holds for all the frames in flight
  int framesInFlight = 1;
  uint64_t gpuBuffers = 0;
  uint64_t writing = 0;  // what writing a frame takes beyond the frame
  uint64_t total() const { return files + hostImages + module + gpuBuffers + writing; }
};

RenderMemory estimateRenderMemory(const RenderShape& shape);

// Refuses (MemoryLimitError) a render whose estimate exceeds `limit` bytes, with the figures.
void checkRenderMemory(const RenderMemory& memory, uint64_t limit);

}  // namespace stratova::cli
