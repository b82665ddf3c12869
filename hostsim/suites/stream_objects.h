// What the simulated host's stream and effect references point at.
#pragma once

#include "hostsim/effect_instance.h"
#include "hostsim/project.h"

namespace stratova::hostsim {

struct StreamObject {
  enum class Kind { LayerZoom, EffectParam } kind = Kind::LayerZoom;
  Layer* layer = nullptr;
  EffectInstance* effect = nullptr;
  int index = 0;
};

struct EffectRefObject {
  EffectInstance* effect = nullptr;
};

}  // namespace stratova::hostsim
