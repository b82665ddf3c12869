// The single-precision sine, cosine, tangent and arc tangent the render core uses (double precision rounded
// once to float) over a spread of every float's bit patterns, as one digest per function. Built natively
// and as WebAssembly (whose C library is another): both must print the same digests, or frames could
// differ between the browser and the command.
// Usage: libm_digest [STRIDE]
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/float_math.h"

int main(int argc, char** argv) {
  // Every stride-th bit pattern, from an odd stride so that every exponent and the low mantissa bits are
  // visited; NaNs included (their results must be NaNs alike).
  const uint64_t stride = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 251;
  uint64_t digests[4] = {0xcbf29ce484222325ull, 0xcbf29ce484222325ull, 0xcbf29ce484222325ull,
                         0xcbf29ce484222325ull};
  uint64_t count = 0;
  for (uint64_t bits = 0; bits <= 0xffffffffull; bits += stride, ++count) {
    const auto pattern = static_cast<uint32_t>(bits);
    float x;
    std::memcpy(&x, &pattern, 4);
    const float results[4] = {stratova::sinF(x), stratova::cosF(x), stratova::tanF(x), stratova::atanF(x)};
    for (int f = 0; f < 4; ++f) {
      uint32_t r;
      std::memcpy(&r, &results[f], 4);
      if (results[f] != results[f]) r = 0x7fc00000u;  // any NaN
      for (int b = 0; b < 4; ++b) digests[f] = (digests[f] ^ ((r >> (8 * b)) & 0xff)) * 0x100000001b3ull;
    }
  }
  std::printf("%" PRIu64 " inputs\nsin %016" PRIx64 "\ncos %016" PRIx64 "\ntan %016" PRIx64
              "\natan %016" PRIx64 "\n",
              count, digests[0], digests[1], digests[2], digests[3]);
  return 0;
}
