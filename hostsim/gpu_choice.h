// The host's choice of GPU for the module, told through the process environment variable STRATOVA_GPU
// that the Linux module reads when it first looks for a device: "off" (none), "any" (any Vulkan device, CPU
// implementations included) or "auto" (hardware devices only, the module's default).
#pragma once

#include <string>

namespace stratova::hostsim {

enum class GpuChoice { Auto, Off, Any };

// Sets STRATOVA_GPU for modules loaded (or first rendering) after this call.
void applyGpuChoice(GpuChoice choice);

// The name of a Vulkan device with a compute queue that the module could use under GpuChoice::Any, or ""
// when there is none.
std::string findAnyComputeDevice();

}  // namespace stratova::hostsim
