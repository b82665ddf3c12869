// Which GPU devices the module may use, as its host chooses: none, hardware devices only (the default,
// and what every host that expresses no choice gets), or any device, CPU implementations included.
#pragma once

namespace stratova {

enum class GpuDeviceChoice { None, HardwareOnly, Any };

}  // namespace stratova
