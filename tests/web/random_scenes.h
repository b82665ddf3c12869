// Seeded random scenes for comparing the page's renderer with the simulated host, and its WebAssembly
// build with its native one: compositions, sources with holes and translucency, inputs, cameras (aimed or
// by rows), controls still and keyframed with every kind of interpolation, depths, alphas, resolutions.
// Everything is made from integers, so that every platform makes the same scene from the same seed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace stratova::webtest {

struct RandomScene {
  std::string json;  // a scene file naming "source.png" (and "input.png") beside it
  std::vector<unsigned char> sourcePng;
  std::vector<unsigned char> inputPng;  // empty: the scene has no input
  long frame = 0;
  int downsample = 1;
};

RandomScene randomScene(uint64_t seed);

// FNV-1a over bytes, for digests that two builds print and compare.
uint64_t fnv1a(const void* bytes, size_t size, uint64_t hash = 0xcbf29ce484222325ull);

}  // namespace stratova::webtest
