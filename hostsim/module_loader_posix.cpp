#include "hostsim/module_loader.h"

#include <dlfcn.h>

#include <stdexcept>

namespace stratova::hostsim {

LoadedModule::LoadedModule(const std::string& path, const std::string& entryPoint) : path_(path) {
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    const char* why = dlerror();
    throw std::runtime_error("cannot load the effect module " + path + ": " + (why ? why : "unknown error"));
  }
  entry_ = reinterpret_cast<PF_EffectMainFunc>(dlsym(handle_, entryPoint.c_str()));
  if (entry_ == nullptr) {
    dlclose(handle_);
    handle_ = nullptr;
    throw std::runtime_error("the effect module " + path + " has no entry point named " + entryPoint);
  }
}

LoadedModule::~LoadedModule() {
  if (handle_ != nullptr) dlclose(handle_);
}

std::string defaultModulePath() {
  return STRATOVA_MODULE_PATH;
}

}  // namespace stratova::hostsim
