// A module whose parameter setup succeeds but leaves its parameters inconsistent gets an error from the
// host, with the reason among the violations, instead of ending the process or being trusted.
#include <gtest/gtest.h>

#include <string>

#include "hostsim/host.h"

namespace stratova::hostsim {
namespace {

TEST(ParamSetup, InconsistentDeclarationsAreAnErrorWithTheReason) {
  struct Case {
    const char* module;
    const char* reason;
  };
  const Case cases[] = {
      {"count", "the module reported 3 parameters but declared 2"},
      {"popup", "parameter 1 is a popup of 3 choices naming 2"},
      {"name", "parameter 1 has a name without its terminating zero"},
      {"slider", "parameter 1 is a slider whose value or default lies outside its valid range"},
      {"group", "1 parameter groups are not ended"},
  };
  for (const Case& c : cases) {
    SimulatedHost host(std::string(FLAWED_MODULES) + "/libflawed_params_" + c.module + ".so");
    Composition& comp = host.project().addComposition("Comp", 16, 16);
    Item& item = host.project().addFootage("layer", SourcePixels::transparent(16, 16));
    Layer& layer = host.project().addFootageLayer(comp, item);
    PF_Err err = PF_Err_NONE;
    host.applyEffect(layer, &err);
    EXPECT_EQ(err, PF_Err_INTERNAL_STRUCT_DAMAGED) << c.module;
    ASSERT_EQ(host.violations().size(), 1u) << c.module;
    EXPECT_EQ(host.violations().front(), std::string("parameter setup: ") + c.reason);
  }
}

}  // namespace
}  // namespace stratova::hostsim
