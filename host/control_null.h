// The "Create Null" button: a 3D null layer "Stratova Control" in the effect's composition, with the nine
// Transform controls linked to it by expressions, all in one undo group.
#pragma once

#include <array>
#include <vector>

#include "host/param_index.h"
#include "sdk/suites.h"

namespace stratova {

inline constexpr const char* kControlNullLayerName = "Stratova Control";
inline constexpr const char* kControlNullUndoName = "Stratova: Create Control Null";

struct ControlLink {
  ParamIndex index;
  const char* expression;
};

// The Transform controls and the expressions that make them follow the null.
const std::array<ControlLink, 9>& controlNullLinks();

// ASCII text widened byte by byte to UTF-16 units, with a terminating zero unit.
std::vector<A_UTF16Char> widenAscii(const char* text);

// Returns 0 on every path but a missing suite, which is raised as PF_Err_BAD_CALLBACK_PARAM.
PF_Err createControlNull(const PF_InData* in_data);

}  // namespace stratova
