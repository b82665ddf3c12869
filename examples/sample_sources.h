// Procedural source images made for this project: shapes with holes, soft edges and text-like bars,
// as premultiplied A, R, G, B FloatImages. The demo, the benchmarks and the tests draw from them.
#pragma once

#include <cstdint>

#include "core/float_image.h"

namespace stratova::samples {

// A ring with two round holes and a bar across, orange on transparent: hard edges and real holes.
FloatImage logoWithHoles(int32_t width, int32_t height);

// A disc whose alpha falls off smoothly over its outer quarter: soft alpha around 0.5.
FloatImage softDisc(int32_t width, int32_t height);

// Three blocky letter-like shapes in blue and white: thin strokes and counters.
FloatImage letterBlocks(int32_t width, int32_t height);

// One of the three above, by number: 0 the logo, 1 the disc, 2 the letters (any number, taken modulo 3).
FloatImage sampleSource(int which, int32_t width, int32_t height);

}  // namespace stratova::samples
