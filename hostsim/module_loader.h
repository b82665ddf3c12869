// Loads an effect module from its file and finds its exported entry point, as the host does.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sdk/effect_api.h"

namespace stratova::hostsim {

class LoadedModule {
 public:
  // Throws std::runtime_error naming the file and the reason when the module cannot be loaded or has no
  // entry point. On Windows the entry point is the one its resource property list names (and a module
  // without a valid list is refused); elsewhere it is `entryPoint`.
  explicit LoadedModule(const std::string& path, const std::string& entryPoint = "EffectMain");
  ~LoadedModule();
  LoadedModule(const LoadedModule&) = delete;
  LoadedModule& operator=(const LoadedModule&) = delete;

  PF_EffectMainFunc entry() const { return entry_; }
  const std::string& path() const { return path_; }
  // The resource property list as read from the module (Windows; empty elsewhere).
  const std::vector<uint8_t>& resource() const { return resource_; }

 private:
  std::string path_;
  void* handle_ = nullptr;
  PF_EffectMainFunc entry_ = nullptr;
  std::vector<uint8_t> resource_;
};

// Where the build put the module next to the simulated host (set at configure time), for tests and tools.
std::string defaultModulePath();

}  // namespace stratova::hostsim
