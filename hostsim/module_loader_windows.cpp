// Loads an effect module as the host does on Windows. The file is first mapped as data only, so none of
// its code runs, and its resource property list is read and checked with the resource functions; only a
// module with a valid list is then loaded for execution, and the entry point the list names for 64-bit
// Windows ("8664") is looked up. Paths are UTF-8 and reach Windows as UTF-16; failures carry the system's
// message text.
#include <windows.h>

#include <stdexcept>

#include "hostsim/module_loader.h"
#include "hostsim/pipl_reader.h"
#include "hostsim/regular_file.h"
#include "hostsim/windows_text.h"

namespace stratova::hostsim {

namespace {

std::string lastError() {
  return systemErrorText(GetLastError());
}

// The resource property list's bytes (PIPL 16000, US English) of a module mapped as data; empty when the
// module has none or it cannot be read.
std::vector<uint8_t> resourceOf(HMODULE data) {
  HRSRC found =
      FindResourceExW(data, L"PIPL", MAKEINTRESOURCEW(16000), MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
  if (found == nullptr) return {};
  HGLOBAL loaded = LoadResource(data, found);
  const auto* bytes = static_cast<const uint8_t*>(loaded ? LockResource(loaded) : nullptr);
  const DWORD size = SizeofResource(data, found);
  if (bytes == nullptr) return {};
  return std::vector<uint8_t>(bytes, bytes + size);
}

}  // namespace

LoadedModule::LoadedModule(const std::string& path, const std::string&) : path_(path) {
  const std::wstring widePath = widen(path);
  auto refuse = [&](const std::string& why) {
    throw std::runtime_error("the effect module " + path + " is refused: " + why);
  };

  if (const std::string problem = notARegularFile(path); !problem.empty())
    throw std::runtime_error("cannot load the effect module " + path + ": " + problem);
  HMODULE data = LoadLibraryExW(widePath.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (data == nullptr) throw std::runtime_error("cannot load the effect module " + path + ": " + lastError());
  resource_ = resourceOf(data);
  FreeLibrary(data);
  if (resource_.empty()) refuse("it has no readable resource property list (PIPL 16000)");
  PiplSummary summary;
  std::string error;
  if (!readPipl(resource_.data(), resource_.size(), summary, error)) refuse(error);

  HMODULE module = LoadLibraryExW(widePath.c_str(), nullptr, 0);
  if (module == nullptr)
    throw std::runtime_error("cannot load the effect module " + path + ": " + lastError());
  handle_ = module;
  entry_ = reinterpret_cast<PF_EffectMainFunc>(
      reinterpret_cast<void*>(GetProcAddress(module, summary.entryPoint.c_str())));
  if (entry_ == nullptr) {
    FreeLibrary(module);
    handle_ = nullptr;
    refuse("it does not export " + summary.entryPoint);
  }
}

LoadedModule::~LoadedModule() {
  if (handle_ != nullptr) FreeLibrary(static_cast<HMODULE>(handle_));
}

// Stratova.aex next to the running program, whatever the characters of its folder's name.
std::string defaultModulePath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    path.resize(path.size() * 2);  // truncated: a longer path than MAX_PATH
  }
  const size_t slash = path.find_last_of(L"\\/");
  const std::wstring folder = slash == std::wstring::npos ? L"" : path.substr(0, slash + 1);
  return narrow(folder) + STRATOVA_MODULE_PATH;
}

}  // namespace stratova::hostsim
