// How much memory one image read from a file may take once decoded. A small file can claim a huge
// picture: the readers check the claim against this limit before they decode anything, and refuse it
// with the limit and the flag that raises it.
#pragma once

#include <cstdint>
#include <string>

#include "imageio/tool_errors.h"

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace stratova::cli {

// The decoded image as the command keeps it: four floats per pixel.
inline constexpr uint64_t kDecodedBytesPerPixel = 16;
inline constexpr uint64_t kMebibyte = uint64_t{1} << 20;
inline constexpr const char* kImageMemoryFlag = "--max-image-memory";

// The machine's physical memory in bytes, 0 when it cannot be told.
inline uint64_t machineMemoryBytes() {
#if defined(_WIN32)
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  return GlobalMemoryStatusEx(&status) ? static_cast<uint64_t>(status.ullTotalPhys) : 0;
#else
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGE_SIZE);
  return pages > 0 && pageSize > 0 ? static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize) : 0;
#endif
}

// An eighth of the machine's memory (1 GiB when it cannot be told): the host and the module keep
// further copies of a source in other forms, so a frame needs a few times the decoded size.
inline uint64_t defaultImageMemoryLimit() {
  const uint64_t machine = machineMemoryBytes();
  return machine > 0 ? machine / 8 : 1024 * kMebibyte;
}

inline uint64_t& imageMemoryLimitSlot() {
  static uint64_t limit = defaultImageMemoryLimit();
  return limit;
}

inline uint64_t imageMemoryLimit() {
  return imageMemoryLimitSlot();
}

inline void setImageMemoryLimit(uint64_t bytes) {
  imageMemoryLimitSlot() = bytes;
}

inline uint64_t decodedImageBytes(long long width, long long height) {
  return static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * kDecodedBytesPerPixel;
}

// Refuses an image whose decoded pixels would exceed the limit, naming the file, the sizes and the flag.
// The sides are those the host accepts (at most 30000 each), so the product cannot overflow.
inline void checkImageMemory(const std::string& path, long long width, long long height) {
  const uint64_t needed = decodedImageBytes(width, height);
  const uint64_t limit = imageMemoryLimit();
  if (needed <= limit) return;
  const auto mib = [](uint64_t bytes) { return std::to_string((bytes + kMebibyte - 1) / kMebibyte); };
  throw UsageError(path + ": " + std::to_string(width) + " x " + std::to_string(height) + " pixels need " +
                   mib(needed) + " MiB once decoded, more than the image memory limit of " + mib(limit) +
                   " MiB (" + kImageMemoryFlag + " MIB raises it)");
}

}  // namespace stratova::cli
