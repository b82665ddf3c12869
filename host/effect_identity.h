// Who the effect is to the host: names, version and capability flags. Global setup reports these numbers
// and the resource property list carries the same ones.
#pragma once

#include <cstdint>

#include "sdk/effect_api.h"

namespace stratova {

inline constexpr const char* kEffectName = "Stratova";
inline constexpr const char* kEffectMatchName = "Fjord_Stratova";
inline constexpr const char* kEffectCategory = "Generate";
inline constexpr const char* kEffectDescription = "Place a layer in 3D space with camera support.";
inline constexpr const char* kEntryPointName = "EffectMain";
inline constexpr int kMajorVersion = 1;
inline constexpr int kMinorVersion = 0;

// Version 1.0, fix level 0, development stage, build 1.
inline constexpr uint32_t kEffectVersion = 0x80001;
inline constexpr int32_t kOutFlags = PF_OutFlag_NON_PARAM_VARY | PF_OutFlag_DEEP_COLOR_AWARE;
inline constexpr int32_t kOutFlags2 = PF_OutFlag2_I_USE_3D_CAMERA | PF_OutFlag2_SUPPORTS_THREADED_RENDERING;
static_assert(kOutFlags == 0x2000004 && kOutFlags2 == 0x8000002, "the flag words the host stores");

}  // namespace stratova
