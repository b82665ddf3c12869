// Fuzzes the command-line renderer's image readers (PNG through libpng, OpenEXR through the OpenEXR
// library), into floats and straight into the host's 8-bit image: any bytes either decode or are refused
// with the readers' own error; nothing may crash, read out of bounds or take more memory than the
// decoded-image limit allows. The input is written to a file of this process's own, since the readers take
// files as the command does.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>

#include "imageio/file_pixels.h"
#include "imageio/image_files.h"
#include "imageio/image_memory.h"
#include "imageio/tool_errors.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = "/tmp/stratova-image-fuzz-" + std::to_string(getpid());
  constexpr uint64_t kFuzzMemoryLimit = 64u << 20;  // the fuzzer's memory is not the machine's
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return 0;
  const bool written = std::fwrite(data, 1, size, file) == size;
  std::fclose(file);
  if (!written) return 0;
  try {
    const stratova::cli::FileImage image = stratova::cli::readImageFile(path, kFuzzMemoryLimit);
    if (image.rgba.size() != static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 4) {
      std::fprintf(stderr, "image reader fuzz: %d x %d image with %zu floats\n", image.width, image.height,
                   image.rgba.size());
      std::abort();
    }
    // The same file decoded straight into the host's image, as renders read it.
    const stratova::hostsim::HostImage host =
        stratova::cli::readHostImage(path, stratova::hostsim::BitDepth::Eight, false, kFuzzMemoryLimit);
    if (host.width() != image.width || host.height() != image.height || !host.paddingIntact()) {
      std::fprintf(stderr, "image reader fuzz: the host's image differs from the file's %d x %d\n",
                   image.width, image.height);
      std::abort();
    }
  } catch (const stratova::cli::UsageError&) {
    // A refusal naming the file: what bad input should get.
  }
  return 0;
}
