// On Windows the module's GPU interface is Direct3D 11. A device is looked for as the module looks for one
// under GpuChoice::Any: d3d11.dll loaded from the system folder at run time, a hardware device, else the
// software rasteriser (WARP). The device is released at once; only its kind is reported.
#include <d3d11.h>
#include <windows.h>

#include "hostsim/gpu_choice.h"

namespace stratova::hostsim {

namespace {

bool canCreateDevice(PFN_D3D11_CREATE_DEVICE create, D3D_DRIVER_TYPE driver) {
  const D3D_FEATURE_LEVEL levels[2] = {D3D_FEATURE_LEVEL_11_1, D3D_FEATURE_LEVEL_11_0};
  ID3D11Device* device = nullptr;
  D3D_FEATURE_LEVEL obtained{};
  const HRESULT created =
      create(nullptr, driver, nullptr, 0, levels, 2, D3D11_SDK_VERSION, &device, &obtained, nullptr);
  if (device != nullptr) device->Release();
  return SUCCEEDED(created) && device != nullptr;
}

}  // namespace

// Windows has no address-space limit of the kind.
std::string gpuDriverRoomShortfall() {
  return "";
}

std::string findAnyComputeDevice() {
  HMODULE d3d11 = LoadLibraryExW(L"d3d11.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (d3d11 == nullptr) return "";
  const auto create = reinterpret_cast<PFN_D3D11_CREATE_DEVICE>(
      reinterpret_cast<void*>(GetProcAddress(d3d11, "D3D11CreateDevice")));
  std::string found;
  if (create != nullptr) {
    if (canCreateDevice(create, D3D_DRIVER_TYPE_HARDWARE))
      found = "Direct3D 11 hardware device";
    else if (canCreateDevice(create, D3D_DRIVER_TYPE_WARP))
      found = "Direct3D 11 WARP device";
  }
  FreeLibrary(d3d11);
  return found;
}

}  // namespace stratova::hostsim
