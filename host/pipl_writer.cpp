// Writes the module's resource property list, byte for byte as the module's own code builds it, for the
// Windows resource compiler: pipl_writer OUTPUT_FILE
#include <cstdio>
#include <vector>

#include "host/pipl.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: pipl_writer OUTPUT_FILE\n");
    return 2;
  }
  const std::vector<uint8_t> bytes = stratova::buildPiplBytes();
  FILE* f = std::fopen(argv[1], "wb");
  if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
