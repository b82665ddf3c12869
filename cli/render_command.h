// `stratova render` and `stratova controls`: build a scene on the simulated host, load the module and
// have it render through its entry point.
#pragma once

#include <ostream>
#include <string>

#include "cli/render_options.h"
#include "sdk/suites.h"

namespace stratova::cli {

// Renders into options.output. Throws UsageError for bad input, RenderError when the render fails.
void renderCommand(const RenderOptions& options, const std::string& modulePath, std::ostream& out);

// The camera the flags describe: its layer-to-world rows and its zoom, with the defaults filled in.
A_Matrix4 cameraMatrixFor(const RenderOptions& options);
double cameraZoomFor(const RenderOptions& options);

void controlsCommand(const std::string& modulePath, std::ostream& out);

}  // namespace stratova::cli
