// The memory a render may take for its images, and the refusal of what would exceed it. The limit is
// handed in by whoever runs the render; the refusal states the figures, and the front end that set the
// limit adds how its user raises it.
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

// Bad input that would need more memory than the limit allows.
struct MemoryLimitError : UsageError {
  using UsageError::UsageError;
};

// A decoded image as floats (FileImage): four a pixel.
inline constexpr uint64_t kDecodedBytesPerPixel = 16;
// Room per row for the padding the host puts after every row of its images.
inline constexpr uint64_t kRowPaddingRoom = 256;
inline constexpr uint64_t kMebibyte = uint64_t{1} << 20;
inline constexpr uint64_t kNoMemoryLimit = UINT64_MAX;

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

// Half the machine's memory (2 GiB when it cannot be told): room for a render's images that leaves the
// rest of the machine to its other work.
inline uint64_t defaultMemoryLimit() {
  const uint64_t machine = machineMemoryBytes();
  return machine > 0 ? machine / 2 : 2048 * kMebibyte;
}

// Bytes in whole MiB, rounded up, as the messages show them.
inline std::string mebibytes(uint64_t bytes) {
  return std::to_string(bytes / kMebibyte + (bytes % kMebibyte != 0 ? 1 : 0)) + " MiB";
}

inline uint64_t decodedImageBytes(long long width, long long height) {
  return static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * kDecodedBytesPerPixel;
}

// An image of the host's: `bytesPerPixel` a pixel and the padding after every row.
inline uint64_t hostImageBytes(uint64_t width, uint64_t height, uint64_t bytesPerPixel) {
  return (width * bytesPerPixel + kRowPaddingRoom) * height;
}

// Refuses an image whose decoded pixels, `needed` bytes, would exceed the limit, naming the file and the
// sizes.
inline void checkImageMemory(const std::string& path, long long width, long long height, uint64_t needed,
                             uint64_t limit) {
  if (needed <= limit) return;
  throw MemoryLimitError(path + ": " + std::to_string(width) + " x " + std::to_string(height) +
                         " pixels need " + mebibytes(needed) +
                         " once decoded, more than the memory limit of " + mebibytes(limit));
}

}  // namespace stratova::cli
