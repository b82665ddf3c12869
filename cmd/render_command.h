// `stratova render` and `stratova controls`: build a scene on the simulated host, load the module and
// have it render through its entry point.
#pragma once

#include <optional>
#include <ostream>
#include <string>

#include "cmd/render_options.h"
#include "cmd/terminal_progress.h"
#include "scene/scene.h"
#include "sdk/suites.h"

namespace stratova::cli {

// How `stratova render` goes through frames.
struct SequenceOptions {
  // As --frames takes them; none: every frame of a scene file's composition, else frame 0 alone as a still.
  std::optional<std::string> frames;
  int jobs = 1;  // frames rendered at once
  bool skipExisting = false;
  ProgressStyle progress = ProgressStyle::Lines;
};

// Renders the scene's frames into options.output (the scene already holds every flag's value; options
// gives the output, resolution, threads and GPU choice). With --frames or a scene file the run of '#' in
// the output's and the source's file names is the frame number; a still takes its names as written. An
// output that is one of the files read is refused. Throws UsageError for bad input, RenderError when a
// render fails.
void renderCommand(const Scene& scene, const RenderOptions& options, const SequenceOptions& sequence,
                   const std::string& modulePath, std::ostream& out, std::ostream& err);

// The camera the flags describe: its layer-to-world rows and its zoom, with the defaults filled in.
A_Matrix4 cameraMatrixFor(const RenderOptions& options);
double cameraZoomFor(const RenderOptions& options);

void controlsCommand(const std::string& modulePath, std::ostream& out);

}  // namespace stratova::cli
