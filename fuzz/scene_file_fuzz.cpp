// Fuzzes the scene-file reader: any text either becomes a scene or is refused with a message naming the
// problem; nothing may crash or run away.
#include <cstdint>
#include <string>

#include "imageio/tool_errors.h"
#include "scene/scene_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  try {
    stratova::cli::parseScene(text, "fuzz.json", "/nonexistent");
  } catch (const stratova::cli::UsageError&) {
    // A refusal naming the file, line and column: what bad input should get.
  }
  return 0;
}
