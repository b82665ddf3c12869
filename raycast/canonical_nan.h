// Every caster writes a NaN as one canonical quiet NaN. Which NaN an operation on NaNs returns depends on
// the order of its operands (x86 returns the first one's, or a negative default NaN for inf - inf), which
// compilers may swap in commutative operations: so without this, casters that compute the same numbers
// could still write NaNs of different bits.
#pragma once

#include <cstdint>
#include <cstring>

namespace stratova {

inline constexpr uint32_t kCanonicalNaNBits = 0x7FC00000u;  // positive, quiet, no payload

// The float of those bits (std::bit_cast, which not every C++ library in use has yet).
inline float floatOfBits(uint32_t bits) {
  float v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

inline float canonicalNaN(float v) {
  return v == v ? v : floatOfBits(kCanonicalNaNBits);
}

}  // namespace stratova
