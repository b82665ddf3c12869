// What a render of a scene reads, known before anything loads: the files (so that no output is one of
// them), the numbered source frames (each there before anything renders) and the sizes of its images from
// the files' headers (for the memory estimate). `stratova render` checks these before it renders, the
// farm before it submits, with the same words.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "imageio/frame_range.h"
#include "imageio/image_files.h"
#include "imageio/same_file.h"
#include "scene/scene.h"

namespace stratova::cli {

// Whether the scene's source is numbered files, one a frame (frames of a composition, a run of # in the
// source's file name, not a still named so).
bool numberedSource(const Scene& scene, FrameNaming naming);

// The files the frames read: the scene file, the input layer's image, and the source or the frames' source
// files.
std::vector<InputFile> renderInputs(const Scene& scene, const std::vector<long>& frames, FrameNaming naming);

// Refuses (UsageError naming the file and the frame) a numbered source file that is not there.
void checkSourceFramesExist(const Scene& scene, const std::vector<long>& frames);

// The sizes of the images a render of `frames` reads, from the files' headers.
struct SceneImages {
  std::optional<ImageHeader> source;  // none: no source layer
  bool sourceIsSequence = false;
  std::optional<ImageHeader> input;  // none: a transparent composition-sized layer
};
SceneImages sceneImagesOf(const Scene& scene, const std::vector<long>& frames, FrameNaming naming);

}  // namespace stratova::cli
