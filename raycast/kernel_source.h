// The ray-casting kernel's HLSL source (raycast/kernel.hlsl), embedded in the module at build time.
#pragma once

#include <cstddef>

namespace stratova {

extern const char kKernelSource[];
extern const size_t kKernelSourceLength;  // in bytes, without a terminating zero
inline constexpr const char* kKernelSourceName = "StratovaKernel";

}  // namespace stratova
