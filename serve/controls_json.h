// The effect's controls as the page shows them, read from what the loaded module declared.
#pragma once

#include <string>

namespace stratova::cli {

// Loads the module on the simulated host, applies the effect and describes every control as JSON:
// {"controls": [{"group", "name", "index", "type", "default", "value", "min", "max", "sliderMin",
// "sliderMax", "precision", "choices", "unit", "typical", "what"}], "headings": [{"index", "name"}] (the
// groups' starts and, named "", their ends), "nullExpressions": [{"control", "expression"}]}. "value" is
// the value the module declared, which a render reads when nothing sets the control.
// The null's expressions are those the module sets when its "Create Null" button is clicked.
std::string controlsJson(const std::string& modulePath);

}  // namespace stratova::cli
