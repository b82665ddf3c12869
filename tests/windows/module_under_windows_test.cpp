// The Windows module as the host loads it: its resource read back with the resource functions, refused
// modules, and the commands that do not render, through the loaded Stratova.aex.
#include <gtest/gtest.h>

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

TEST(WindowsModule, AModuleWithoutAValidResourceIsRefused) {
  try {
    const hostsim::LoadedModule module("kernel32.dll");
    FAIL() << "a library without a resource property list was accepted";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("PIPL"), std::string::npos) << e.what();
  }
  EXPECT_THROW(hostsim::LoadedModule("no-such-module.aex"), std::runtime_error);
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
}

}  // namespace
}  // namespace stratova
