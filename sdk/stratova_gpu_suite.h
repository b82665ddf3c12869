// A suite of our own, not the host application's: our tools' host (the simulated host behind `stratova`,
// the tests and the benchmarks) offers it to tell the module which GPU devices it may use. After Effects
// does not offer it; there the module uses hardware devices only.
#pragma once

#include "sdk/effect_api.h"

#define kStratovaGpuChoiceSuite "Stratova GPU Choice Suite"
#define kStratovaGpuChoiceSuiteVersion1 1

enum {
  Stratova_GpuChoice_OFF = 0,            // cast every frame on the CPU
  Stratova_GpuChoice_HARDWARE_ONLY = 1,  // hardware devices only
  Stratova_GpuChoice_ANY = 2,            // any device, CPU implementations of the GPU interface included
};
typedef A_long Stratova_GpuChoice;

typedef struct {
  A_Err (*GetGpuChoice)(Stratova_GpuChoice* choiceP);
} Stratova_GpuChoiceSuite1;

static_assert(sizeof(Stratova_GpuChoiceSuite1) == 8);
