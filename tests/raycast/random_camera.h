// Cameras for generated scenes, around a card centred at `centre` in a composition of compW x compH: the
// default camera, one behind the card, inside the stack, in the card's plane, with skewed non-unit axes, far
// away and zoomed in, and orbiting; fields of view wide and narrow.
#pragma once

#include <cmath>
#include <random>

#include "core/render_settings.h"

namespace stratova {

inline CameraBasis randomCamera(std::mt19937& rng, int compW, int compH, Vec3 centre) {
  const auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
  const auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
  CameraBasis c = defaultCamera(compW, compH);
  switch (pick(7)) {
    case 0:  // the default camera
      break;
    case 1:  // behind the card, looking back along -z
      c.camPos = {centre.x, centre.y, 400.0f};
      c.vFwd = {0, 0, -1};
      c.vRight = {-1, 0, 0};
      break;
    case 2:  // inside the stack
      c.camPos = {centre.x + uniform(-5, 5), centre.y + uniform(-5, 5), centre.z + uniform(0, 100)};
      break;
    case 3:  // edge-on: in the card's plane, looking along it
      c.camPos = {centre.x - 150.0f, centre.y, centre.z + uniform(-1, 1)};
      c.vFwd = {1, 0, 0};
      c.vRight = {0, 0, -1};
      break;
    case 4: {  // non-unit, skewed axes
      const float k = uniform(0.5f, 3.0f);
      c.vFwd = {uniform(-0.3f, 0.3f), uniform(-0.3f, 0.3f), k};
      c.vRight = {uniform(0.5f, 2.0f), uniform(-0.2f, 0.2f), 0};
      c.vUp = {uniform(-0.2f, 0.2f), uniform(0.5f, 2.0f), uniform(-0.1f, 0.1f)};
      break;
    }
    case 5: {  // far away, zoomed in on the card
      const float far = std::pow(10.0f, uniform(3, 6));
      c.camPos = {centre.x + uniform(-0.3f, 0.3f) * far, centre.y + uniform(-0.3f, 0.3f) * far,
                  centre.z - far};
      c.vFwd = {(centre.x - c.camPos.x) / far, (centre.y - c.camPos.y) / far, 1.0f};
      c.vRight = {1, 0, -c.vFwd.x};
      c.vUp = cross(c.vFwd, c.vRight);
      c.hFov = 2.0f * std::atan(100.0f / far);
      return c;
    }
    default:  // orbiting
      c.camPos = {centre.x + uniform(-200, 200), centre.y + uniform(-200, 200), centre.z - uniform(50, 300)};
      c.vFwd = {(centre.x - c.camPos.x) / 300, (centre.y - c.camPos.y) / 300, (centre.z - c.camPos.z) / 300};
      c.vRight = {1, 0, -c.vFwd.x / (c.vFwd.z != 0 ? c.vFwd.z : 1)};
      c.vUp = cross(c.vFwd, c.vRight);
  }
  const float fields[3] = {1.0471976f, 0.3f, 2.5f};
  c.hFov = fields[pick(3)];
  return c;
}

}  // namespace stratova
