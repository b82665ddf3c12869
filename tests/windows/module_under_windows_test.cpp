// The Windows module as the host loads it: its resource read back with the resource functions, refused
// modules, and the commands that do not render, through the loaded Stratova.aex.
#include <gtest/gtest.h>

#include <windows.h>

#include <stdexcept>

#include "host/param_index.h"
#include "host/pipl.h"
#include "hostsim/host.h"

namespace stratova {
namespace {

TEST(WindowsModule, ResourceEqualsTheGeneratedBytes) {
  const hostsim::LoadedModule module(hostsim::defaultModulePath());
  EXPECT_EQ(module.resource(), buildPiplBytes());
  EXPECT_NE(module.entry(), nullptr);
}

std::string loadError(const std::string& path) {
  try {
    const hostsim::LoadedModule module(path);
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "";
}

TEST(WindowsModule, AModuleWithoutAValidResourceIsRefused) {
  const std::string error = loadError("kernel32.dll");
  EXPECT_NE(error.find("PIPL"), std::string::npos) << error;
}

// The resource is read from the file mapped as data: a library without one is refused before any of its
// code runs. The probe marks the environment when its start-up code runs, as loading it normally shows.
TEST(WindowsModule, TheResourceIsCheckedBeforeTheModulesCodeRuns) {
  std::string probe = hostsim::defaultModulePath();
  probe.replace(probe.rfind("Stratova.aex"), 12, "probe_module.aex");
  wchar_t mark[4] = {};
  const std::string error = loadError(probe);
  EXPECT_NE(error.find("PIPL"), std::string::npos) << error;
  EXPECT_EQ(GetEnvironmentVariableW(L"STRATOVA_PROBE_MODULE_RAN", mark, 4), 0u);

  HMODULE loaded = LoadLibraryW(L"probe_module.aex");
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(GetEnvironmentVariableW(L"STRATOVA_PROBE_MODULE_RAN", mark, 4), 1u);
  FreeLibrary(loaded);
}

// A load failure gives the system's text for the error, not only its number.
TEST(WindowsModule, LoadFailuresCarryTheSystemsMessage) {
  const std::string error = loadError("no-such-module.aex");
  const size_t number = error.find("(error ");
  ASSERT_NE(number, std::string::npos) << error;
  const std::string prefix = "cannot load the effect module no-such-module.aex: ";
  ASSERT_EQ(error.rfind(prefix, 0), 0u) << error;
  EXPECT_GT(number, prefix.size() + 3) << "no text before the number: " << error;
}

TEST(WindowsModule, SetupAndControlNullThroughTheLoadedModule) {
  hostsim::SimulatedHost host;
  const hostsim::GlobalSetupResult setup = host.globalSetup();
  EXPECT_EQ(setup.err, PF_Err_NONE);
  EXPECT_EQ(setup.version, 0x80001u);
  EXPECT_EQ(setup.outFlags, 0x2000004);
  EXPECT_EQ(setup.outFlags2, 0x8000002);
  std::string about;
  EXPECT_EQ(host.about(about), PF_Err_NONE);
  EXPECT_EQ(about, "Stratova v1.0\rPlace a layer in 3D space with camera support.");

  hostsim::Composition& comp = host.project().addComposition("Comp", 1920, 1080);
  hostsim::Item& item = host.project().addFootage("layer", hostsim::SourcePixels::transparent(8, 8));
  hostsim::Layer& layer = host.project().addFootageLayer(comp, item);
  hostsim::EffectInstance& effect = host.applyEffect(layer);
  EXPECT_EQ(effect.params().size(), 34u);
  EXPECT_STREQ(effect.params()[PARAM_CONTROL_NULL].name, "Control Null");

  EXPECT_EQ(host.clickButton(effect, PARAM_CONTROL_NULL), PF_Err_NONE);
  EXPECT_NE(comp.layerByName("Stratova Control"), nullptr);
  EXPECT_EQ(effect.expressions().size(), 9u);
  EXPECT_EQ(host.undoHistory().size(), 1u);
  EXPECT_EQ(host.globalSetdown(), PF_Err_NONE);
  EXPECT_EQ(host.outstanding(), hostsim::OutstandingObjects{});
  for (const std::string& violation : host.violations()) ADD_FAILURE() << "host rule broken: " << violation;
}

}  // namespace
}  // namespace stratova
