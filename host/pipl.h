// The resource property list ("PIPL", id 16000) that tells the host what the module is.
#pragma once

#include <cstdint>
#include <vector>

namespace stratova {

inline constexpr int kPiplResourceId = 16000;
inline constexpr int kPiplLanguage = 1033;

// The resource's exact bytes, built from the same constants that global setup reports.
std::vector<uint8_t> buildPiplBytes();

}  // namespace stratova
