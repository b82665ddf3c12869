/*
 * Parses a little-endian property list. It starts with a 16-bit version that must be 1 and a
 * 32-bit property count at offset 6. Each property follows as a 16-byte header holding vendor, key
 * and a 32-bit length at offset 12, then its data padded to four bytes. Only three "8BIM"
 * properties are kept, and everything else is stepped over. Each read is bounded by `size`, and
 * the list is accepted only for kind "eFKT" with a non-empty entry point.
 */
#include "hostsim/pipl_reader.h"

#include <algorithm>

namespace stratova::hostsim {

namespace {

uint32_t le32(const uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// A four-character code as stored (bytes reversed) read back in its usual order.
std::string code(const uint8_t* p) {
  return {char(p[3]), char(p[2]), char(p[1]), char(p[0])};
}

}  // namespace

bool readPipl(const uint8_t* bytes, size_t size, PiplSummary& summary, std::string& error) {
  summary = {};
  if (bytes == nullptr || size < 10) return error = "the property list is too short", false;
  if ((bytes[0] | (bytes[1] << 8)) != 1) return error = "unknown property list version", false;
  const uint32_t count = le32(bytes + 6);
  size_t at = 10;
  for (uint32_t i = 0; i < count; ++i) {
    // `at` never exceeds `size`. It starts at 10 with size >= 10 and grows only by amounts checked
    // against what remains, so this subtraction cannot wrap.
    if (size - at < 16) return error = "property " + std::to_string(i) + " runs past the end", false;
    const std::string vendor = code(bytes + at), key = code(bytes + at + 4);
    const uint32_t length = le32(bytes + at + 12);
    at += 16;
    // Rounds up to four bytes: a length of 5 pads to 8, and 8 stays 8.
    const size_t padded = (static_cast<size_t>(length) + 3) / 4 * 4;
    if (padded > size - at) return error = "property \"" + key + "\" runs past the end", false;
    const uint8_t* data = bytes + at;
    if (vendor == "8BIM") {
      if (key == "kind" && length >= 4) summary.kind = code(data);
      // The entry point ends at the first zero byte, or at `length` when there is none.
      if (key == "8664")
        summary.entryPoint.assign(reinterpret_cast<const char*>(data),
                                  std::find(data, data + length, 0) - data);
      // A counted string: the first byte holds the count, which must leave the text inside the
      // property's data.
      if (key == "eMNA" && length >= 1 && data[0] < length)
        summary.matchName.assign(reinterpret_cast<const char*>(data + 1), data[0]);
    }
    at += padded;
  }
  if (summary.kind != "eFKT")
    return error = "the module is not an effect (kind \"" + summary.kind + "\")", false;
  if (summary.entryPoint.empty()) return error = "the module names no 64-bit entry point", false;
  return true;
}

}  // namespace stratova::hostsim
