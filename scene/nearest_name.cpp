/*
 * Picks the closest valid name to a mistyped one by a case-insensitive edit distance, and shortens
 * long names for messages. nearestName first refuses a name too long to come near any candidate,
 * then measures it against each candidate with editDistance and keeps the closest only if it lies
 * within half that candidate's length.
 */
#include "scene/nearest_name.h"

#include <algorithm>
#include <cctype>
#include <numeric>

namespace stratova::cli {

namespace {

// One-row Levenshtein distance: after pass i, row[j] is the distance between the first i bytes of
// a and the first j of b, and diagonal holds the previous pass's row[j - 1]. Bytes are compared
// case-folded, so "Zom" against "zoom" costs one insertion: 1.
size_t editDistance(const std::string& a, const std::string& b) {
  std::vector<size_t> row(b.size() + 1);
  std::iota(row.begin(), row.end(), size_t{0});
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const bool same = std::tolower(static_cast<unsigned char>(a[i - 1])) ==
                        std::tolower(static_cast<unsigned char>(b[j - 1]));
      const size_t next = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (same ? 0 : 1)});
      diagonal = row[j];
      row[j] = next;
    }
  }
  return row[b.size()];
}

}  // namespace

std::string nearestName(const std::string& name, const std::vector<std::string>& candidates) {
  // Every candidate is at least the difference in length away, which beyond half the longest one's length
  // no candidate may be.
  size_t longest = 0;
  for (const std::string& candidate : candidates) longest = std::max(longest, candidate.size());
  // Example: with a longest candidate of 10 bytes, any name over 15 bytes returns empty without a
  // comparison. With no candidates the limit is 1, and the loop below finds nothing.
  if (name.size() > longest + std::max<size_t>(longest / 2, 1)) return "";
  std::string best;
  size_t bestDistance = 0;
  for (const std::string& candidate : candidates) {
    const size_t d = editDistance(name, candidate);
    // Ties keep the earlier candidate in the list.
    if (best.empty() || d < bestDistance) {
      best = candidate;
      bestDistance = d;
    }
  }
  // Example: for best "zoom" (4 bytes) up to 2 edits are accepted; a one-byte candidate still
  // allows 1.
  return bestDistance <= std::max<size_t>(best.size() / 2, 1) ? best : std::string();
}

std::string shownName(const std::string& name) {
  constexpr size_t kWhole = 80, kStart = 60;
  if (name.size() <= kWhole) return name;
  size_t cut = kStart;
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;  // not inside a character
  return name.substr(0, cut) + "... (" + std::to_string(name.size()) + " bytes)";
}

}  // namespace stratova::cli
