/*
 * Builds and parses temporary names: a fixed prefix, a 16-digit hash of the final file's name, the
 * sanitised host name and a random tail. The host part is computed once per process.
 * partsOfTemporaryName reads hash and host back from a folder entry, so leftovers can be matched
 * to a target and a machine.
 */
#include "imageio/temporary_name.h"

#include <cstdint>
#include <cstdio>

#if defined(_WIN32)
#include <windows.h>

#include "hostsim/windows_text.h"
#else
#include <unistd.h>
#endif

namespace stratova::cli {

namespace {

constexpr const char* kPrefix = ".stratova-";
constexpr size_t kHashLength = 16;
constexpr size_t kMaxHostLength = 64;

std::string systemHostName() {
#if defined(_WIN32)
  wchar_t name[256] = {};
  DWORD size = 256;
  if (!GetComputerNameExW(ComputerNameDnsHostname, name, &size)) return "";
  return hostsim::narrow(std::wstring(name, size));
#else
  char name[256] = {};
  // Passing one less than the buffer keeps its last zero, so a truncated name stays terminated.
  if (::gethostname(name, sizeof name - 1) != 0) return "";
  return name;
#endif
}

bool isHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

}  // namespace

const std::string& hostNameForTemporaries() {
  static const std::string host = [] {
    // Truncated before the byte-wise replacement, so a two-byte UTF-8 character becomes "__".
    std::string name = systemHostName().substr(0, kMaxHostLength);
    for (char& c : name) {
      const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        c == '.' || c == '-' || c == '_';
      if (!kept) c = '_';
    }
    return name.empty() ? std::string("unknown") : name;
  }();
  return host;
}

// FNV-1a, 64 bits: the same digits on every machine and in every run.
std::string fileNameHash(const std::string& fileName) {
  uint64_t hash = 14695981039346656037ull;
  for (const unsigned char c : fileName) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  char digits[kHashLength + 1];
  // Zero-padded lowercase hex, exactly the digits isHexDigit accepts.
  std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(hash));
  return digits;
}

std::string temporaryNamePrefix(const std::string& fileName, const std::string& host) {
  return kPrefix + fileNameHash(fileName) + "-" + host + "-";
}

std::optional<TemporaryNameParts> partsOfTemporaryName(const std::string& name) {
  const std::string prefix = kPrefix;
  // prefix, hash, '-', a host of at least one character, '-', the random part
  if (name.size() < prefix.size() + kHashLength + 3 + kTemporaryRandomLength || !name.starts_with(prefix))
    return std::nullopt;
  const std::string hash = name.substr(prefix.size(), kHashLength);
  const size_t hostStart = prefix.size() + kHashLength + 1;
  // The host lies between fixed offsets from both ends, so a host containing '-' still parses:
  // hostStart is 27 and hostEnd is size - 7.
  const size_t hostEnd = name.size() - kTemporaryRandomLength - 1;
  for (const char c : hash)
    if (!isHexDigit(c)) return std::nullopt;
  if (name[hostStart - 1] != '-' || name[hostEnd] != '-') return std::nullopt;
  return TemporaryNameParts{hash, name.substr(hostStart, hostEnd - hostStart)};
}

}  // namespace stratova::cli
