// The valid name closest to a mistyped one, for "did you mean" hints.
#pragma once

#include <string>
#include <vector>

namespace stratova::cli {

// The candidate with the fewest single-character edits from `name` (ignoring case), or an empty string
// when even the closest needs more edits than half its length. A name too much longer than every candidate
// to come that close is not compared at all, so a huge name costs nothing.
std::string nearestName(const std::string& name, const std::vector<std::string>& candidates);

// A name as a message quotes it: whole up to 80 bytes, else its start (whole UTF-8 characters) and how long
// it is.
std::string shownName(const std::string& name);

}  // namespace stratova::cli
