// A suite of our own, not the host application's: our tools' host (the simulated host behind `stratova`,
// the tests and the benchmarks) offers it to tell the module which GPU devices it may use and, from
// version 2 on, to hear where each frame was cast and why a frame left the GPU. After Effects does not
// offer it; there the module uses hardware devices only and tells no one.
#pragma once

#include "sdk/effect_api.h"

#define kStratovaGpuChoiceSuite "Stratova GPU Choice Suite"
#define kStratovaGpuChoiceSuiteVersion1 1
#define kStratovaGpuChoiceSuiteVersion2 2

enum {
  Stratova_GpuChoice_OFF = 0,            // cast every frame on the CPU
  Stratova_GpuChoice_HARDWARE_ONLY = 1,  // hardware devices only
  Stratova_GpuChoice_ANY = 2,            // any device, CPU implementations of the GPU interface included
};
typedef A_long Stratova_GpuChoice;

// Where a frame's slices were cast.
enum {
  Stratova_FrameCaster_GPU = 0,
  Stratova_FrameCaster_CPU = 1,      // the GPU could not cast it: the reason says why
  Stratova_FrameCaster_NOTHING = 2,  // nothing to cast (no slices, an empty source or output)
};
typedef A_long Stratova_FrameCaster;

// Version 1: the choice alone.
typedef struct {
  A_Err (*GetGpuChoice)(Stratova_GpuChoice* choiceP);
} Stratova_GpuChoiceSuite1;

// Version 2: the choice, and once per completed render command the caster of its frame. effect_ref is the
// render command's PF_InData::effect_ref; reasonZ is a UTF-8 text (a compiler's log may span lines), empty
// unless the frame was cast on the CPU, and is only read during the call.
typedef struct {
  A_Err (*GetGpuChoice)(Stratova_GpuChoice* choiceP);
  A_Err (*ReportFrameCaster)(PF_ProgPtr effect_ref, Stratova_FrameCaster caster, const A_char* reasonZ);
} Stratova_GpuChoiceSuite2;

static_assert(sizeof(Stratova_GpuChoiceSuite1) == 8);
static_assert(sizeof(Stratova_GpuChoiceSuite2) == 16);
