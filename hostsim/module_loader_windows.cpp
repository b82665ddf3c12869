// Loads an effect module as the host does on Windows: LoadLibrary, then the resource property list read
// with the resource functions, and the entry point it names for 64-bit Windows ("8664").
#include <windows.h>

#include <stdexcept>

#include "hostsim/module_loader.h"
#include "hostsim/pipl_reader.h"

namespace stratova::hostsim {

namespace {
std::string lastError() {
  return "error " + std::to_string(GetLastError());
}
}  // namespace

LoadedModule::LoadedModule(const std::string& path, const std::string&) : path_(path) {
  HMODULE module = LoadLibraryA(path.c_str());
  if (module == nullptr)
    throw std::runtime_error("cannot load the effect module " + path + ": " + lastError());
  handle_ = module;
  auto refuse = [&](const std::string& why) {
    FreeLibrary(module);
    handle_ = nullptr;
    throw std::runtime_error("the effect module " + path + " is refused: " + why);
  };
  HRSRC found =
      FindResourceExA(module, "PIPL", MAKEINTRESOURCEA(16000), MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
  if (found == nullptr) refuse("it has no resource property list (PIPL 16000)");
  HGLOBAL loaded = LoadResource(module, found);
  const auto* bytes = static_cast<const uint8_t*>(loaded ? LockResource(loaded) : nullptr);
  const DWORD size = SizeofResource(module, found);
  if (bytes == nullptr || size == 0) refuse("its resource property list cannot be read");
  resource_.assign(bytes, bytes + size);
  PiplSummary summary;
  std::string error;
  if (!readPipl(resource_.data(), resource_.size(), summary, error)) refuse(error);
  entry_ = reinterpret_cast<PF_EffectMainFunc>(
      reinterpret_cast<void*>(GetProcAddress(module, summary.entryPoint.c_str())));
  if (entry_ == nullptr) refuse("it does not export " + summary.entryPoint);
}

LoadedModule::~LoadedModule() {
  if (handle_ != nullptr) FreeLibrary(static_cast<HMODULE>(handle_));
}

// Stratova.aex next to the running program.
std::string defaultModulePath() {
  char path[MAX_PATH] = {};
  const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string folder(path, n);
  const size_t slash = folder.find_last_of("\\/");
  folder = slash == std::string::npos ? "" : folder.substr(0, slash + 1);
  return folder + STRATOVA_MODULE_PATH;
}

}  // namespace stratova::hostsim
