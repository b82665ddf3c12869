// The host's choice of GPU devices for the module, which the module asks for through our own GPU choice
// suite when its first frame looks for a device, and what the module tells back about each frame.
#pragma once

#include <string>

namespace stratova::hostsim {

enum class GpuChoice { HardwareOnly, Off, Any };

// Where the module says a render's frame was cast (version 2 of the GPU choice suite); Unreported until it
// says.
enum class FrameCaster { Unreported, Gpu, Cpu, Nothing };

// Why the platform's GPU driver cannot be started in this process, or "" when it can: an address-space
// limit (RLIMIT_AS, `ulimit -v`) that leaves less room than the driver takes to start and cast a frame. A
// driver that runs out of address space while it starts may end the process (a SIGSEGV or an abort inside
// it), so where this gives a reason the host offers the module no GPU device and looks for none itself.
std::string gpuDriverRoomShortfall();

// The name of a device of the platform's GPU interface that the module could use under GpuChoice::Any, or
// "" when there is none (or gpuDriverRoomShortfall() gives a reason: the driver is not started then).
std::string findAnyComputeDevice();

}  // namespace stratova::hostsim
