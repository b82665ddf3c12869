// The two CPU casters on one scene: a description of the first float where they differ, bit for bit.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "examples/cast_scene.h"
#include "raycast/cpu_caster.h"
#include "raycast/fast_caster.h"

namespace stratova {

// Returns a description of the first differing float, or "" when both casters agree bit for bit.
inline std::string compareCasters(const samples::CastScene& scene) {
  const size_t floats = static_cast<size_t>(scene.width) * scene.height * 4;
  std::vector<float> literal(floats, -1.0f), fast(floats, -2.0f);
  castFrameCpu(scene.inputs(), literal.data());
  castFrameFast(scene.inputs(), fast.data());
  size_t differing = 0, first = floats;
  for (size_t i = 0; i < floats; ++i)
    if (std::memcmp(&literal[i], &fast[i], sizeof(float)) != 0) {
      ++differing;
      if (first == floats) first = i;
    }
  if (differing == 0) return "";
  return std::to_string(differing) + " floats differ, the first at pixel " +
         std::to_string(first / 4 % scene.width) + "," + std::to_string(first / 4 / scene.width) +
         " channel " + std::to_string(first % 4) + ": literal " + std::to_string(literal[first]) + ", fast " +
         std::to_string(fast[first]);
}

}  // namespace stratova
