#include <cstdio>
#include <cstdlib>

#include "hostsim/suites/published_suite.h"
#include "hostsim/suites/suite_tables.h"

namespace stratova::hostsim {

void unimplementedSuiteSlot() {
  std::fputs("simulated host: the module called a suite function this host does not implement\n", stderr);
  std::abort();
}

const void* findSuite(const std::string& name, int32_t version) {
  // The names and version numbers the host application publishes (written here as numbers, not taken from
  // the module's declarations, so that a module asking for another version is refused), and our own suite.
  struct Entry {
    const char* name;
    int32_t version;
    const void* (*table)();
  };
  static const Entry entries[] = {
      {"PF ANSI Suite", 1, ansiSuite1},
      {"PF World Suite", 2, worldSuite2},
      {"PF Iterate8 Suite", 1, iterate8Suite1},
      {"AEGP Utility Suite", 13, utilitySuite13},
      {"AEGP PF Interface Suite", 1, pfInterfaceSuite1},
      {"AEGP Layer Suite", 15, layerSuite15},
      {"AEGP Comp Suite", 25, compSuite25},
      {"AEGP Comp Suite", 26, compSuite26},
      {"AEGP Item Suite", 14, itemSuite14},
      {"AEGP Stream Suite", 11, streamSuite11},
      {"AEGP Effect Suite", 4, effectSuite4},
      {"AEGP Effect Suite", 5, effectSuite5},
      {"Stratova GPU Choice Suite", 1, gpuChoiceSuite1},
      {"Stratova GPU Choice Suite", 2, gpuChoiceSuite2},
  };
  for (const Entry& e : entries)
    if (name == e.name && version == e.version) return e.table();
  return nullptr;
}

}  // namespace stratova::hostsim
