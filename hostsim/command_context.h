// The host's side of one command: the effect it is for, and what the module checked out during it. The
// effect reference that the module passes back to callbacks and suites points here.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "hostsim/effect_instance.h"
#include "hostsim/gpu_choice.h"
#include "hostsim/host_image.h"

namespace stratova::hostsim {

class SimulatedHost;

class CommandContext {
 public:
  CommandContext(SimulatedHost& owner, EffectInstance* instance, int32_t factor)
      : host(owner), effect(instance), downsample(factor) {}

  static CommandContext* from(PF_ProgPtr ref) { return reinterpret_cast<CommandContext*>(ref); }
  PF_ProgPtr ref() { return reinterpret_cast<PF_ProgPtr>(this); }

  struct Checkout {
    const PF_ParamDef* def;
    std::shared_ptr<const HostImage> image;  // may be shared with other commands (kept layer images)
  };

  SimulatedHost& host;
  EffectInstance* effect;
  int32_t downsample;
  // The command's time, as PF_InData carries it: check-outs must ask for exactly this.
  A_long currentTime = 0;
  A_long timeStep = 0;
  A_u_long timeScale = 1;
  double compTime = 0;  // seconds
  std::vector<Checkout> checkouts;
  // What the module told about the command's frame through the GPU choice suite.
  FrameCaster caster = FrameCaster::Unreported;
  std::string whyNotGpu;
};

}  // namespace stratova::hostsim
