// The command line's flags laid over a scene (from a file, or the defaults): a flag that is given
// replaces what the file says.
#pragma once

#include "cmd/render_options.h"
#include "scene/scene.h"

namespace stratova::cli {

// Which of the flags that have defaults were given on the command line.
struct GivenFlags {
  bool comp = false;
  bool pixelAspect = false;
  bool bitsPerChannel = false;
  bool alpha = false;
};

void applyFlags(const RenderOptions& options, const GivenFlags& given, Scene& scene);

}  // namespace stratova::cli
