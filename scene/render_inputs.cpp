/*
 * Works out from a Scene what a render will read before anything loads: the list of input files,
 * whether each numbered source frame exists, and the image headers. numberedSource decides whether
 * the source expands into one file per frame, and both renderInputs and sceneImagesOf go by it, so
 * the file list and the headers read agree on the same naming.
 */
#include "scene/render_inputs.h"

#include <filesystem>

#include "imageio/tool_errors.h"
#include "imageio/utf8_path.h"

namespace stratova::cli {

bool numberedSource(const Scene& scene, FrameNaming naming) {
  // All three must hold: the frames are named as a numbered sequence, the source is not marked
  // still, and its name has a frame placeholder.
  return naming == FrameNaming::Numbered && !scene.sourceStill && hasFramePlaceholder(scene.source);
}

std::vector<InputFile> renderInputs(const Scene& scene, const std::vector<long>& frames, FrameNaming naming) {
  std::vector<InputFile> inputs;
  if (!scene.file.empty()) inputs.push_back({scene.file, "the scene file"});
  if (!scene.input.empty()) inputs.push_back({scene.input, "the input (--input)"});
  // A numbered source adds one entry per requested frame, each labelled with its frame; the else
  // belongs to this if, so a single source file is listed once instead.
  if (numberedSource(scene, naming))
    for (long f : frames)
      inputs.push_back({framePath(scene.source, f), "the source frame of frame " + std::to_string(f)});
  else if (!scene.source.empty())
    inputs.push_back({scene.source, "the source"});
  return inputs;
}

void checkSourceFramesExist(const Scene& scene, const std::vector<long>& frames) {
  for (long f : frames) {
    const std::string file = framePath(scene.source, f);
    std::error_code ec;
    // Only a not_found status refuses the frame; any other result, including an error other than
    // not found, lets it through here.
    if (std::filesystem::status(pathFromUtf8(file), ec).type() != std::filesystem::file_type::not_found)
      continue;
    std::string message = file + ": the source frame of frame " + std::to_string(f) + " does not exist";
    // When the source path exists as written, the message adds that a run of # is read as a frame
    // number, which explains why the frame file is missing.
    if (std::filesystem::exists(pathFromUtf8(scene.source), ec))
      message += " (" + scene.source +
                 " is a file, but in frames of a composition a run of # in a file name "
                 "stands for the frame number)";
    throw UsageError(message);
  }
}

SceneImages sceneImagesOf(const Scene& scene, const std::vector<long>& frames, FrameNaming naming) {
  SceneImages images;
  if (!scene.source.empty()) {
    // For a sequence the header comes from the first requested frame's file, so frames must not be
    // empty here.
    images.sourceIsSequence = numberedSource(scene, naming);
    images.source =
        readImageHeader(images.sourceIsSequence ? framePath(scene.source, frames.front()) : scene.source);
  }
  if (!scene.input.empty()) images.input = readImageHeader(scene.input);
  return images;
}

}  // namespace stratova::cli
