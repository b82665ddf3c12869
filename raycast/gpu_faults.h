// Failures a test can force on the GPU path, so that every way out of a dispatch is exercised on any
// machine. All off unless a test sets them; the module never does. Guarded by the GpuCompute mutex.
#pragma once

#include <cstdint>

namespace stratova {

struct GpuFaults {
  // The wait for a dispatch's completion gives up at once, as a wait that fails would, while the GPU may
  // still be running the dispatch.
  bool fenceWaitFails = false;
  // The device is lost during the dispatch, as the interface reports it when a driver resets.
  bool deviceLost = false;
  // The memory for the frame's upload cannot be had: writing it throws std::bad_alloc, as an allocation
  // under the mutex would.
  bool uploadAllocationFails = false;
  // The kernel text is compiled with a line appended that no compiler accepts, so that device creation
  // fails with the compiler's own log.
  bool kernelFailsToCompile = false;
  // When not 0, the most thread groups a dispatch may have along an axis, in place of the device's limit.
  uint32_t mostGroupsPerAxis = 0;
};

GpuFaults& gpuFaults();

}  // namespace stratova
