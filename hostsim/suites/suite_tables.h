// The suite function tables the simulated host hands out, one file per suite.
#pragma once

#include <string>

#include "sdk/suites.h"

namespace stratova::hostsim {

const PF_ANSICallbacksSuite1& ansiSuite();
const PF_WorldSuite2& worldSuite();
const PF_Iterate8Suite1& iterateSuite();
const AEGP_UtilitySuite& utilitySuite();
const AEGP_PFInterfaceSuite& pfInterfaceSuite();
const AEGP_LayerSuite& layerSuite();
const AEGP_CompSuite& compSuite();
const AEGP_ItemSuite& itemSuite();
const AEGP_StreamSuite& streamSuite();
const AEGP_EffectSuite& effectSuite();

// The table for a suite name and version, or null when the host has no such suite.
const void* findSuite(const std::string& name, int32_t version);

// A_Err values the suites return.
enum : A_Err { kAegpOk = 0, kAegpBadArgument = 1, kAegpNotFound = 2 };

}  // namespace stratova::hostsim
