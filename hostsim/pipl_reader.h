// Reads a module's resource property list ("PIPL") as the host does before it trusts the module.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace stratova::hostsim {

struct PiplSummary {
  std::string kind;        // "eFKT" for an effect
  std::string entryPoint;  // from the "8664" property: the 64-bit Windows entry point
  std::string matchName;   // from "eMNA"
};

// Parses the bytes; false with a reason in `error` when they are not a well-formed list of an effect with a
// 64-bit entry point.
bool readPipl(const uint8_t* bytes, size_t size, PiplSummary& summary, std::string& error);

}  // namespace stratova::hostsim
