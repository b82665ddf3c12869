// The suite tables the simulated host hands out, one file per suite, each named by the version number the
// host publishes it under.
#pragma once

#include <cstdint>
#include <string>

#include "sdk/suites.h"

namespace stratova::hostsim {

const void* ansiSuite1();         // "PF ANSI Suite" 1
const void* worldSuite2();        // "PF World Suite" 2
const void* iterate8Suite1();     // "PF Iterate8 Suite" 1
const void* utilitySuite13();     // "AEGP Utility Suite" 13
const void* pfInterfaceSuite1();  // "AEGP PF Interface Suite" 1
const void* layerSuite15();       // "AEGP Layer Suite" 15
const void* compSuite25();        // "AEGP Comp Suite" 25
const void* compSuite26();        // "AEGP Comp Suite" 26
const void* itemSuite14();        // "AEGP Item Suite" 14
const void* streamSuite11();      // "AEGP Stream Suite" 11
const void* effectSuite4();       // "AEGP Effect Suite" 4
const void* effectSuite5();       // "AEGP Effect Suite" 5
const void* gpuChoiceSuite1();  // "Stratova GPU Choice Suite" 1, our tools' own (for modules built before 2)
const void* gpuChoiceSuite2();  // "Stratova GPU Choice Suite" 2: the choice and the frames' casters

// The table for a suite name and version, or null when the host has no such suite.
const void* findSuite(const std::string& name, int32_t version);

// A host time in seconds (the caller has checked the scale is not 0).
inline double secondsOf(const A_Time& time) {
  return static_cast<double>(time.value) / static_cast<double>(time.scale);
}

// A_Err values the suites return.
enum : A_Err { kAegpOk = 0, kAegpBadArgument = 1, kAegpNotFound = 2 };

}  // namespace stratova::hostsim
