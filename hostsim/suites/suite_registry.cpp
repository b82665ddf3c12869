#include "hostsim/suites/suite_tables.h"

namespace stratova::hostsim {

const void* findSuite(const std::string& name, int32_t version) {
  struct Entry {
    const char* name;
    int32_t version;
    const void* table;
  };
  const Entry entries[] = {
      {kPFANSISuite, kPFANSISuiteVersion1, &ansiSuite()},
      {kPFWorldSuite, kPFWorldSuiteVersion2, &worldSuite()},
      {kPFIterate8Suite, kPFIterate8SuiteVersion1, &iterateSuite()},
      {kAEGPUtilitySuite, kAEGPUtilitySuiteVersion, &utilitySuite()},
      {kAEGPPFInterfaceSuite, kAEGPPFInterfaceSuiteVersion, &pfInterfaceSuite()},
      {kAEGPLayerSuite, kAEGPLayerSuiteVersion, &layerSuite()},
      {kAEGPCompSuite, kAEGPCompSuiteVersionForQueries, &compSuite()},
      {kAEGPCompSuite, kAEGPCompSuiteVersionForNull, &compSuite()},
      {kAEGPItemSuite, kAEGPItemSuiteVersion, &itemSuite()},
      {kAEGPStreamSuite, kAEGPStreamSuiteVersion, &streamSuite()},
      {kAEGPEffectSuite, kAEGPEffectSuiteVersionForQueries, &effectSuite()},
      {kAEGPEffectSuite, kAEGPEffectSuiteVersionForNull, &effectSuite()},
  };
  for (const Entry& e : entries)
    if (name == e.name && version == e.version) return e.table;
  return nullptr;
}

}  // namespace stratova::hostsim
