// The valid name closest to a mistyped one, for "did you mean" hints.
#pragma once

#include <string>
#include <vector>

namespace stratova::cli {

// The candidate with the fewest single-character edits from `name` (ignoring case), or an empty string
// when even the closest needs more edits than half its length.
std::string nearestName(const std::string& name, const std::vector<std::string>& candidates);

}  // namespace stratova::cli
