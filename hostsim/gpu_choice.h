// The host's choice of GPU devices for the module, which the module asks for through our own GPU choice
// suite when its first frame looks for a device, and what the module tells back about each frame.
#pragma once

#include <string>

namespace stratova::hostsim {

enum class GpuChoice { HardwareOnly, Off, Any };

// Where the module says a render's frame was cast (version 2 of the GPU choice suite); Unreported until it
// says.
enum class FrameCaster { Unreported, Gpu, Cpu, Nothing };

// The name of a device of the platform's GPU interface that the module could use under GpuChoice::Any, or
// "" when there is none.
std::string findAnyComputeDevice();

}  // namespace stratova::hostsim
