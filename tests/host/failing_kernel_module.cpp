// Built into a test copy of the module (Stratova_failing_kernel.so): its kernel does not compile, as with a
// broken kernel or a stricter compiler, so that tests see the module tell its host why frames left the GPU.
#include "raycast/gpu_faults.h"

namespace {
[[maybe_unused]] const bool kKernelFails = [] {
  stratova::gpuFaults().kernelFailsToCompile = true;
  return true;
}();
}  // namespace
