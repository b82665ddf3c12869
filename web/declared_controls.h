// The effect's controls as the module declared them, read from the description the preview serves (the
// server makes it from the loaded module: serve/controls_json.cpp).
#pragma once

#include <string>
#include <vector>

#include "scene/control_text.h"

namespace stratova::web {

struct DeclaredControls {
  // Parameters 1, 2, ... in order, the groups' headings and ends included.
  std::vector<cli::ControlDeclaration> declared;
  // Each parameter's value as the module declared it, in the host's units as a scene sets them (a slider's
  // number, an angle's degrees, a checkbox's or popup's number); 0 for what has no value.
  std::vector<double> values;
};

// Throws UsageError for a description that is not one.
DeclaredControls declaredControlsOfJson(const std::string& json);

}  // namespace stratova::web
