#include "hostsim/image_bytes.h"

#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace stratova::hostsim {

namespace {
// Images of at least one huge page are aligned to and rounded up to whole huge pages, and advised.
constexpr size_t kHugePage = size_t{2} << 20;
}  // namespace

ImageBytes allocateImageBytes(size_t size) {
  void* bytes = nullptr;
#if defined(__linux__)
  if (size >= kHugePage) {
    const size_t rounded = (size + kHugePage - 1) / kHugePage * kHugePage;
    bytes = std::aligned_alloc(kHugePage, rounded);
    // Advice only: where the system has no huge pages to give, the pages stay small.
    if (bytes != nullptr) madvise(bytes, rounded, MADV_HUGEPAGE);
  }
#endif
  if (bytes == nullptr) bytes = std::malloc(size);
  if (bytes == nullptr) throw std::bad_alloc();
  return ImageBytes(static_cast<unsigned char*>(bytes));
}

}  // namespace stratova::hostsim
