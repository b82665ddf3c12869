// The memory of a host image's pixels. Large images are laid on whole huge pages where the system offers
// them: touching a fresh image page by page costs a fault every 4 KiB (about 13 us each on the virtual
// machines measured, 27 ms for a 1080p float image's 8 MiB), a huge page one fault every 2 MiB.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>

namespace stratova::hostsim {

struct FreeImageBytes {
  void operator()(unsigned char* bytes) const { std::free(bytes); }
};
using ImageBytes = std::unique_ptr<unsigned char[], FreeImageBytes>;

// `size` bytes (at least 1), contents unspecified; throws std::bad_alloc when they cannot be had.
ImageBytes allocateImageBytes(size_t size);

}  // namespace stratova::hostsim
