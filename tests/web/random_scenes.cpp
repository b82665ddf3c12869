/*
 * Builds one random test scene from a seed: a JSON scene text, a source PNG, sometimes an input
 * PNG, a frame and a downsample factor. Every value comes from one splitmix64 generator drawing
 * integers, and fractions are written as decimal text by integer arithmetic, so a seed gives the
 * same bytes on every platform. The order of draws is part of the output: randomScene,
 * randomImagePng, animated and keySide take numbers from the same Random in turn, so any added,
 * removed or reordered draw changes everything drawn after it. fnv1a digests byte buffers for the
 * builds to compare.
 */
#include "tests/web/random_scenes.h"

#include <lodepng.h>

#include <cstdlib>
#include <memory>

namespace stratova::webtest {

namespace {

class Random {
 public:
  // The seed is scrambled before use, and seed 0 starts from state 1.
  explicit Random(uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}
  uint64_t next() {  // splitmix64
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // A whole number from lo to hi.
  long in(long lo, long hi) { return lo + static_cast<long>(next() % static_cast<uint64_t>(hi - lo + 1)); }
  // in(0, 99) has 100 outcomes, so chance(p) is true for p of them: chance(0) is never true and
  // chance(100) is always true.
  bool chance(int percent) { return in(0, 99) < percent; }

 private:
  uint64_t state_;
};

// v / 10^places as decimal text, from integers alone.
std::string decimal(long v, int places) {
  if (places == 0) return std::to_string(v);
  long scale = 1;
  for (int i = 0; i < places; ++i) scale *= 10;
  const long magnitude = v < 0 ? -v : v;
  // Adding scale keeps the fraction's leading zeros. For v = 5 and places 3, "1005" loses its "1"
  // and gives "0.005". For v = -1234 and places 1, it gives "-123.4".
  const std::string fraction = std::to_string(magnitude % scale + scale);  // "1" then the digits
  std::string text = v < 0 ? "-" : "";
  text.append(std::to_string(magnitude / scale)).append(".").append(fraction, 1, std::string::npos);
  return text;
}

// Shapes on transparency: discs, rings with holes, bars, soft (translucent) patches, in straight colour.
std::vector<unsigned char> randomImagePng(Random& r, int width, int height, bool sixteen) {
  // Channels are held as 16-bit values even for 8-bit output. The zero fill makes every pixel that
  // no shape covers transparent black.
  std::vector<uint16_t> rgba(static_cast<size_t>(width) * height * 4, 0);
  const long full = sixteen ? 65535 : 255;
  for (int shape = 0, shapes = static_cast<int>(r.in(1, 5)); shape < shapes; ++shape) {
    const long cx = r.in(0, width - 1), cy = r.in(0, height - 1), radius = r.in(2, (width + height) / 3);
    const long hole = r.chance(50) ? r.in(0, radius - 1) : -1;
    const long colour[3] = {r.in(0, full), r.in(0, full), r.in(0, full)};
    const long alpha = r.chance(60) ? full : r.in(1, full - 1);
    const bool bar = r.chance(25), soft = r.chance(25);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const long dx = x - cx, dy = y - cy, d2 = dx * dx + dy * dy;
        // A bar is a band across the whole width, with rows where |dy| * 4 < radius. For radius 20
        // that is dy from -4 to 4, nine rows. Otherwise the shape is a disc, or a ring with the
        // hole cut out.
        const bool inside =
            bar ? (dy < 0 ? -dy : dy) * 4 < radius : d2 <= radius * radius && d2 >= hole * hole;
        if (!inside) continue;
        uint16_t* p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
        for (int c = 0; c < 3; ++c) p[c] = static_cast<uint16_t>(colour[c]);
        // A soft patch ramps its alpha from top left to bottom right. For a 10×10 image and alpha
        // 255, it is 255 * 1 / 20 = 12 at (0,0) and 255 * 19 / 20 = 242 at (9,9).
        p[3] = static_cast<uint16_t>(soft ? (alpha * (x + y + 1)) / (width + height) : alpha);
      }
  }
  std::vector<unsigned char> raw(rgba.size() * (sixteen ? 2 : 1));
  for (size_t i = 0; i < rgba.size(); ++i) {
    if (sixteen) {
      raw[2 * i] = static_cast<unsigned char>(rgba[i] >> 8);  // big-endian, as PNG stores it
      raw[2 * i + 1] = static_cast<unsigned char>(rgba[i] & 0xff);
    } else {
      // In 8-bit images every value is at most 255, so the low byte holds all of it.
      raw[i] = static_cast<unsigned char>(rgba[i]);
    }
  }
  unsigned char* png = nullptr;
  size_t size = 0;
  lodepng_encode_memory(&png, &size, raw.data(), static_cast<unsigned>(width), static_cast<unsigned>(height),
                        LCT_RGBA, sixteen ? 16 : 8);
  // The encoder's buffer is released with free once it has been copied into the returned vector,
  // including when that copy throws.
  const std::unique_ptr<unsigned char, void (*)(void*)> owned(png, std::free);
  return std::vector<unsigned char>(png, png + size);
}

std::string keySide(Random& r, bool leaving) {
  // Cases 3 and 4 both give a speed and influence object, so two draws in five do. A leaving side
  // turns case 1 into "hold".
  switch (r.in(0, 4)) {
    case 0:
      return "\"linear\"";
    case 1:
      return leaving ? "\"hold\"" : "\"ease\"";
    case 2:
      return "\"ease\"";
    default: {
      // Each number drawn in its own statement: the order of a call's arguments is the compiler's.
      const std::string speed = decimal(r.in(0, 4000), 1);
      // Speed runs from 0.0 to 400.0 and influence from 0.1 to 100.0.
      const std::string influence = decimal(r.in(1, 1000), 1);
      return "{\"speed\": " + speed + ", \"influence\": " + influence + "}";
    }
  }
}

// A value still, or keyframed at frames of the composition with random ways in and out.
template <typename MakeValue>
std::string animated(Random& r, long first, long count, MakeValue value) {
  // In 55% of calls the value is still and only value() draws further numbers.
  if (r.chance(55)) return value();
  std::string keys = "[";
  // The first key lies in the first third of the composition, which is always inside it because
  // count is at least 6. Later keys move 1 to count/2 + 1 frames on, and the loop stops at the
  // composition's end, so fewer than two keys can remain.
  long frame = first + r.in(0, count / 3);
  for (int k = 0, n = static_cast<int>(r.in(2, 3)); k < n && frame < first + count; ++k) {
    if (k > 0) keys += ", ";
    keys += "{\"frame\": " + std::to_string(frame) + ", \"value\": " + value();
    // The first key never gets an "in" side.
    if (k > 0 && r.chance(70)) keys += ", \"in\": " + keySide(r, false);
    if (r.chance(70)) keys += ", \"out\": " + keySide(r, true);
    keys += "}";
    frame += r.in(1, count / 2 + 1);
  }
  return keys + "]";
}

struct ControlRange {
  const char* name;
  // They are written with decimal(v, 1). For example, Rotation Z's -7200 to 7200 becomes -720.0 to
  // 720.0.
  long lo, hi;  // in tenths
  bool angle;
};

constexpr ControlRange kSliders[] = {
    {"Position X", -400, 400, false}, {"Position Y", -400, 400, false}, {"Position Z", -1000, 1000, false},
    {"Rotation X", -700, 700, true},  {"Rotation Y", -900, 900, true},  {"Rotation Z", -7200, 7200, true},
    {"Scale X", 300, 3000, false},    {"Scale Y", 300, 3000, false},    {"Scale Z", 100, 3000, false},
    {"Depth", 0, 4000, false},        {"Slice Count", 10, 640, false},  {"Tilt Direction", -3600, 3600, true},
    {"Tilt Amount", 0, 900, false},   {"Twist", -3600, 3600, true},     {"Back Scale", 0, 3000, false},
    {"Bevel Width", 0, 1000, false},  {"Bevel Depth", 0, 1000, false},  {"Side Brightness", 0, 2000, false},
    {"Opacity", 0, 1000, false},
};

// "[a, b, c]".
std::string triple(const std::string& a, const std::string& b, const std::string& c) {
  std::string text = "[";
  text.append(a).append(", ").append(b).append(", ").append(c).append("]");
  return text;
}

}  // namespace

uint64_t fnv1a(const void* bytes, size_t size, uint64_t hash) {
  const auto* p = static_cast<const unsigned char*>(bytes);
  // This uses the 64-bit FNV-1a prime, and the default offset basis is set in the header.
  for (size_t i = 0; i < size; ++i) hash = (hash ^ p[i]) * 0x100000001b3ull;
  return hash;
}

RandomScene randomScene(uint64_t seed) {
  Random r(seed);
  RandomScene scene;
  const long width = r.in(24, 160), height = r.in(24, 120);
  // A first frame of 1001 checks that keyframes and the rendered frame are offset from a non-zero
  // start.
  const long count = r.in(6, 40), first = r.chance(30) ? 1001 : 0;
  // The NTSC rate is quoted and written as a ratio; the others are bare numbers.
  const char* const rates[] = {"24", "25", "30", "\"30000/1001\"", "12.5", "60"};
  std::string json = "{\"composition\": {\"width\": " + std::to_string(width) +
                     ", \"height\": " + std::to_string(height) + ", \"frameRate\": " + rates[r.in(0, 5)] +
                     ", \"durationFrames\": " + std::to_string(count) +
                     ", \"startFrame\": " + std::to_string(first) + "}";
  const auto image = [&](long most) {
    const auto w = static_cast<int>(r.in(8, most));
    const auto h = static_cast<int>(r.in(8, most));
    return randomImagePng(r, w, h, r.chance(30));
  };
  scene.sourcePng = image(96);
  json += r.chance(25) ? ", \"source\": {\"file\": \"source.png\", \"pixelAspect\": \"" +
                             std::string(r.chance(50) ? "2/1" : "9/10") + "\"}"
                       : ", \"source\": \"source.png\"";
  if (r.chance(25)) {
    scene.inputPng = image(200);
    json += ", \"input\": \"input.png\"";
  }
  // Cameras that mostly see the composition: aimed from in front of it, or rows near the default's.
  const auto around = [&](long centre, long spread) {
    // The result is a whole pixel count times 10 written with one place, for example centre 40,
    // draw -3 gives "37.0".
    return decimal((centre + r.in(-spread, spread)) * 10, 1);
  };
  if (r.chance(60)) {
    json += ", \"camera\": {";
    if (r.chance(15)) {
      json += "\"matrix\": [";
      // Indices 0, 4 and 8 are the 3×3 diagonal, drawn from 0.800 to 1.200; the other six entries
      // are drawn from -0.200 to 0.200. Three translation numbers follow, making twelve.
      for (int i = 0; i < 9; ++i) json += decimal((i % 4 == 0 ? 1000 : 0) + r.in(-200, 200), 3) + ", ";
      const std::string x = around(width / 2, width / 4), y = around(height / 2, height / 4);
      // Depth is negative, between half the width and three widths from the composition.
      json += x + ", " + y + ", " + decimal(-r.in(width / 2, 3 * width) * 10, 1) + "]";
    } else {
      json += "\"position\": " + animated(r, first, count, [&] {
                const std::string x = around(width / 2, width), y = around(height / 2, height);
                return triple(x, y, decimal(-r.in(width / 2, 3 * width) * 10, 1));
              });
      if (r.chance(70))
        json += ", \"pointOfInterest\": " + animated(r, first, count, [&] {
                  const std::string x = around(width / 2, width / 4), y = around(height / 2, height / 4);
                  return triple(x, y, around(0, 50));
                });
    }
    if (r.chance(70))
      json +=
          ", \"zoom\": " + animated(r, first, count, [&] { return decimal(r.in(width * 5, width * 30), 1); });
    json += "}";
  }
  json += ", \"controls\": {";
  bool firstControl = true;
  // Puts a comma before every control except the first.
  const auto add = [&](const std::string& name, const std::string& value) {
    json += (firstControl ? "\"" : ", \"") + name + "\": " + value;
    firstControl = false;
  };
  for (const ControlRange& c : kSliders)
    if (r.chance(45)) add(c.name, animated(r, first, count, [&] { return decimal(r.in(c.lo, c.hi), 1); }));
  for (const char* name : {"Flip Extrude", "Bevel Bottom", "Composite on Original"})
    if (r.chance(30))
      add(name, animated(r, first, count, [&] { return std::string(r.chance(50) ? "true" : "false"); }));
  if (r.chance(30))
    add("Slice Mode", animated(r, first, count, [&] {
          return std::string(r.chance(50) ? "\"Keep Count (vary density)\"" : "1");
        }));
  json += "}";
  // 8 is listed twice, so half the scenes are 8 bits per channel.
  const int bits[] = {8, 8, 16, 32};
  json += ", \"bpc\": " + std::to_string(bits[r.in(0, 3)]);
  if (r.chance(25)) json += ", \"alpha\": \"premultiplied\"";
  scene.json = json + "}";
  // The rendered frame always lies within the composition's frames.
  scene.frame = first + r.in(0, count - 1);
  scene.downsample = static_cast<int>(r.in(1, 3));
  return scene;
}

}  // namespace stratova::webtest
