// The GPU backend on Direct3D 11 (the Windows module): one device and immediate context on the default
// adapter, the kernel compiled from its source text with D3DCompile, and per frame immutable structured
// buffers for the inputs, an unordered-access output buffer and a staging buffer for the read-back.
//
// d3d11.dll and D3DCompiler_47.dll are not imported: they are loaded from the system folder when the first
// frame asks for the GPU, so the module loads and renders on the CPU on a system without them. Which
// devices may be used is the host's choice: none; a hardware device only; or any, the software rasteriser
// (WARP) when there is no hardware device.
#include <d3d11.h>
#include <d3dcompiler.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "raycast/gpu_backend.h"
#include "raycast/kernel_source.h"

namespace stratova {

struct GpuBackendObjects {
  HMODULE d3d11 = nullptr;
  HMODULE compiler = nullptr;
  ID3D11Device* device = nullptr;
  ID3D11DeviceContext* context = nullptr;
  ID3D11ComputeShader* kernel = nullptr;
};

namespace {

template <typename T>
void release(T*& object) {
  if (object != nullptr) {
    object->Release();
    object = nullptr;
  }
}

// "what (HRESULT 0x887A0004)".
std::string failed(const std::string& what, HRESULT result) {
  char code[32];
  std::snprintf(code, sizeof code, " (HRESULT 0x%08lX)", static_cast<unsigned long>(result));
  return what + code;
}

// A library of the system folder (never the program's or the current folder), or null with whyNot set.
HMODULE loadSystemLibrary(const wchar_t* name, const char* printedName, std::string& whyNot) {
  HMODULE library = LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (library == nullptr && whyNot.empty())
    whyNot = std::string(printedName) + " could not be loaded from the system folder (error " +
             std::to_string(GetLastError()) + ")";
  return library;
}

template <typename Function>
Function lookUp(HMODULE library, const char* name) {
  return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(library, name)));
}

// A device of the given driver type at feature level 11_1 or 11_0 into o, or false with whyNot set.
bool createDevice(GpuBackendObjects& o, PFN_D3D11_CREATE_DEVICE create, D3D_DRIVER_TYPE driver,
                  std::string& whyNot) {
  const D3D_FEATURE_LEVEL levels[2] = {D3D_FEATURE_LEVEL_11_1, D3D_FEATURE_LEVEL_11_0};
  D3D_FEATURE_LEVEL obtained{};
  const HRESULT created =
      create(nullptr, driver, nullptr, 0, levels, 2, D3D11_SDK_VERSION, &o.device, &obtained, &o.context);
  if (SUCCEEDED(created) && o.device != nullptr && o.context != nullptr) return true;
  release(o.context);
  release(o.device);
  whyNot = failed(driver == D3D_DRIVER_TYPE_WARP ? "no Direct3D 11 hardware device, and no WARP device"
                                                 : "no Direct3D 11 hardware device",
                  created);
  return false;
}

// An immutable structured buffer of max(count, 1) elements of `stride` bytes from data, and a view of it.
bool createStructuredInput(ID3D11Device* device, size_t count, UINT stride, const void* data,
                           ID3D11Buffer*& buffer, ID3D11ShaderResourceView*& view) {
  const UINT elements = static_cast<UINT>(count > 0 ? count : 1);
  D3D11_BUFFER_DESC desc{};
  desc.ByteWidth = elements * stride;
  desc.Usage = D3D11_USAGE_IMMUTABLE;
  desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
  desc.CPUAccessFlags = 0;
  desc.MiscFlags = D3D11_RESOURCE_MISC_BUFFER_STRUCTURED;
  desc.StructureByteStride = stride;
  D3D11_SUBRESOURCE_DATA initial{};
  initial.pSysMem = data;
  initial.SysMemPitch = 0;
  initial.SysMemSlicePitch = 0;
  if (FAILED(device->CreateBuffer(&desc, &initial, &buffer)) || buffer == nullptr) return false;
  D3D11_SHADER_RESOURCE_VIEW_DESC viewDesc{};
  viewDesc.Format = DXGI_FORMAT_UNKNOWN;
  viewDesc.ViewDimension = D3D11_SRV_DIMENSION_BUFFER;
  viewDesc.Buffer.FirstElement = 0;
  viewDesc.Buffer.NumElements = elements;
  if (FAILED(device->CreateShaderResourceView(buffer, &viewDesc, &view)) || view == nullptr) {
    release(buffer);
    return false;
  }
  return true;
}

// Everything one dispatch creates, released in the stated order whatever happens.
struct DispatchObjects {
  ID3D11Buffer* instanceBuffer = nullptr;
  ID3D11ShaderResourceView* instanceView = nullptr;
  ID3D11Buffer* inputBuffer = nullptr;
  ID3D11ShaderResourceView* inputView = nullptr;
  ID3D11Buffer* fieldBuffer = nullptr;
  ID3D11ShaderResourceView* fieldView = nullptr;
  ID3D11Buffer* constantBuffer = nullptr;
  ID3D11Buffer* outputBuffer = nullptr;
  ID3D11UnorderedAccessView* outputView = nullptr;
  ID3D11Buffer* stagingBuffer = nullptr;

  ~DispatchObjects() {
    release(stagingBuffer);
    release(outputView);
    release(outputBuffer);
    release(constantBuffer);
    release(fieldView);
    release(fieldBuffer);
    release(inputView);
    release(inputBuffer);
    release(instanceView);
    release(instanceBuffer);
  }
};

}  // namespace

namespace gpu_backend {

GpuBackendObjects* createObjects(GpuDeviceChoice choice, std::string& whyNot) {
  auto* o = new GpuBackendObjects;
  o->d3d11 = loadSystemLibrary(L"d3d11.dll", "d3d11.dll", whyNot);
  o->compiler = loadSystemLibrary(L"D3DCompiler_47.dll", "D3DCompiler_47.dll", whyNot);
  const auto createDeviceFunction =
      o->d3d11 ? lookUp<PFN_D3D11_CREATE_DEVICE>(o->d3d11, "D3D11CreateDevice") : nullptr;
  const auto compile = o->compiler ? lookUp<pD3DCompile>(o->compiler, "D3DCompile") : nullptr;
  if (createDeviceFunction == nullptr || compile == nullptr) {
    if (whyNot.empty()) whyNot = "d3d11.dll or D3DCompiler_47.dll lacks D3D11CreateDevice or D3DCompile";
    destroyObjects(o);
    return nullptr;
  }
  const bool created = createDevice(*o, createDeviceFunction, D3D_DRIVER_TYPE_HARDWARE, whyNot) ||
                       (choice == GpuDeviceChoice::Any &&
                        createDevice(*o, createDeviceFunction, D3D_DRIVER_TYPE_WARP, whyNot));
  if (!created) {
    destroyObjects(o);
    return nullptr;
  }

  ID3DBlob* code = nullptr;
  ID3DBlob* errors = nullptr;
  const HRESULT compiled = compile(kKernelSource, kKernelSourceLength, kKernelSourceName, nullptr, nullptr,
                                   "main", "cs_5_0", D3DCOMPILE_OPTIMIZATION_LEVEL3, 0, &code, &errors);
  if (SUCCEEDED(compiled) && code != nullptr) {
    release(errors);  // warnings are dropped unread
    const HRESULT shader =
        o->device->CreateComputeShader(code->GetBufferPointer(), code->GetBufferSize(), nullptr, &o->kernel);
    release(code);
    if (SUCCEEDED(shader) && o->kernel != nullptr) {
      whyNot.clear();  // a hardware device missing before a WARP device was made is no reason any more
      return o;
    }
    whyNot = failed("the Direct3D 11 device could not make the compiled kernel", shader);
    destroyObjects(o);
    return nullptr;
  }
  std::string log;
  if (errors != nullptr) {
    // The compiler's text as it stands, terminated here: a blob need not end with a zero byte.
    log.assign(static_cast<const char*>(errors->GetBufferPointer()), errors->GetBufferSize());
    while (!log.empty() && log.back() == '\0') log.pop_back();
    OutputDebugStringA(log.c_str());
    release(errors);
  }
  whyNot = failed("the kernel did not compile with D3DCompile", compiled) + (log.empty() ? "" : ": " + log);
  release(code);
  destroyObjects(o);
  return nullptr;
}

bool dispatch(GpuBackendObjects& o, const GpuDispatch& d, std::string& whyNot) {
  whyNot = "the Direct3D 11 device could not make the frame's buffers";
  DispatchObjects objects;
  if (!createStructuredInput(o.device, d.instanceCount, sizeof(PackedInstance), d.instances,
                             objects.instanceBuffer, objects.instanceView) ||
      !createStructuredInput(o.device, d.sourceCount, sizeof(float), d.source, objects.inputBuffer,
                             objects.inputView) ||
      !createStructuredInput(o.device, d.fieldCount, sizeof(float), d.field, objects.fieldBuffer,
                             objects.fieldView))
    return false;

  D3D11_BUFFER_DESC constants{};
  constants.ByteWidth = sizeof(KernelConstants);
  constants.Usage = D3D11_USAGE_IMMUTABLE;
  constants.BindFlags = D3D11_BIND_CONSTANT_BUFFER;
  D3D11_SUBRESOURCE_DATA constantData{};
  constantData.pSysMem = d.constants;
  if (FAILED(o.device->CreateBuffer(&constants, &constantData, &objects.constantBuffer))) return false;

  const UINT outBytes = static_cast<UINT>(d.outCount * sizeof(float));
  D3D11_BUFFER_DESC output{};
  output.ByteWidth = outBytes;
  output.Usage = D3D11_USAGE_DEFAULT;
  output.BindFlags = D3D11_BIND_UNORDERED_ACCESS;
  output.MiscFlags = D3D11_RESOURCE_MISC_BUFFER_STRUCTURED;
  output.StructureByteStride = sizeof(float);
  if (FAILED(o.device->CreateBuffer(&output, nullptr, &objects.outputBuffer))) return false;
  D3D11_UNORDERED_ACCESS_VIEW_DESC outputView{};
  outputView.Format = DXGI_FORMAT_UNKNOWN;
  outputView.ViewDimension = D3D11_UAV_DIMENSION_BUFFER;
  outputView.Buffer.FirstElement = 0;
  outputView.Buffer.NumElements = static_cast<UINT>(d.outCount);
  outputView.Buffer.Flags = 0;
  if (FAILED(o.device->CreateUnorderedAccessView(objects.outputBuffer, &outputView, &objects.outputView)))
    return false;

  D3D11_BUFFER_DESC staging{};
  staging.ByteWidth = outBytes;
  staging.Usage = D3D11_USAGE_STAGING;
  staging.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
  if (FAILED(o.device->CreateBuffer(&staging, nullptr, &objects.stagingBuffer))) return false;

  ID3D11DeviceContext* context = o.context;
  context->CSSetShader(o.kernel, nullptr, 0);
  ID3D11ShaderResourceView* views[3] = {objects.instanceView, objects.inputView, objects.fieldView};
  context->CSSetShaderResources(0, 3, views);
  const UINT initialCount = 0;
  context->CSSetUnorderedAccessViews(0, 1, &objects.outputView, &initialCount);
  context->CSSetConstantBuffers(0, 1, &objects.constantBuffer);
  context->Dispatch((static_cast<UINT>(d.constants->width) + 7) / 8,
                    (static_cast<UINT>(d.constants->height) + 7) / 8, 1);
  ID3D11UnorderedAccessView* none = nullptr;
  context->CSSetUnorderedAccessViews(0, 1, &none, nullptr);
  context->CopyResource(objects.stagingBuffer, objects.outputBuffer);

  D3D11_MAPPED_SUBRESOURCE mapped{};
  if (const HRESULT read = context->Map(objects.stagingBuffer, 0, D3D11_MAP_READ, 0, &mapped); FAILED(read)) {
    whyNot = failed("the Direct3D 11 device could not read the frame back", read);
    return false;
  }
  std::memcpy(d.out, mapped.pData, outBytes);
  context->Unmap(objects.stagingBuffer, 0);
  whyNot.clear();
  return true;
}

void destroyObjects(GpuBackendObjects* o) {
  if (o == nullptr) return;
  release(o->kernel);
  release(o->context);
  release(o->device);
  // The libraries go last: the objects above run their code until released.
  if (o->compiler != nullptr) FreeLibrary(o->compiler);
  if (o->d3d11 != nullptr) FreeLibrary(o->d3d11);
  delete o;
}

}  // namespace gpu_backend
}  // namespace stratova
