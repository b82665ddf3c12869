// How many CPUs this process may run on: the render threads' default.
#pragma once

namespace stratova::hostsim {

// The CPUs in the process's affinity mask (sched_getaffinity on Linux, where Slurm's CPU binding, taskset
// and a container's cpuset all show; the process affinity mask on Windows), at least 1. The machine's
// count when the mask cannot be read.
int usableCpuCount();

}  // namespace stratova::hostsim
