// The GPU backend on Direct3D 11 (the Windows module): one device and immediate context on the default
// adapter, the kernel compiled from its source text with D3DCompile, and per frame immutable raw (byte
// address) buffers for the inputs, an unordered-access output buffer and a staging buffer for the
// read-back. Nothing of a frame stays bound on the context after it.
//
// d3d11.dll and D3DCompiler_47.dll are not imported: they are loaded from the system folder when the first
// frame asks for the GPU, so the module loads and renders on the CPU on a system without them. Which
// devices may be used is the host's choice: none; a hardware device only; or any, the software rasteriser
// (WARP) when there is no hardware device.
#include <d3d11.h>
#include <d3dcompiler.h>
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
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

// An immutable raw buffer of `count` 32-bit words (at least 1) from data, and a view of it; the failing
// call's result otherwise.
HRESULT createRawInput(ID3D11Device* device, size_t count, const void* data, ID3D11Buffer*& buffer,
                       ID3D11ShaderResourceView*& view) {
  const UINT words = static_cast<UINT>(count > 0 ? count : 1);
  D3D11_BUFFER_DESC desc{};
  desc.ByteWidth = words * 4;
  desc.Usage = D3D11_USAGE_IMMUTABLE;
  desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
  desc.CPUAccessFlags = 0;
  desc.MiscFlags = D3D11_RESOURCE_MISC_BUFFER_ALLOW_RAW_VIEWS;
  D3D11_SUBRESOURCE_DATA initial{};
  initial.pSysMem = data;
  initial.SysMemPitch = 0;
  initial.SysMemSlicePitch = 0;
  if (const HRESULT made = device->CreateBuffer(&desc, &initial, &buffer); FAILED(made)) return made;
  D3D11_SHADER_RESOURCE_VIEW_DESC viewDesc{};
  viewDesc.Format = DXGI_FORMAT_R32_TYPELESS;
  viewDesc.ViewDimension = D3D11_SRV_DIMENSION_BUFFEREX;
  viewDesc.BufferEx.FirstElement = 0;
  viewDesc.BufferEx.NumElements = words;
  viewDesc.BufferEx.Flags = D3D11_BUFFEREX_SRV_FLAG_RAW;
  const HRESULT viewed = device->CreateShaderResourceView(buffer, &viewDesc, &view);
  if (FAILED(viewed)) release(buffer);
  return viewed;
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

DispatchOutcome dispatch(GpuBackendObjects& o, const GpuDispatch& d, std::string& whyNot) {
  // A failed call is the device's loss when it says it was removed (the reason's code is told), else a
  // failure of this frame alone.
  const auto stopped = [&](const std::string& what, HRESULT result) {
    if (const HRESULT removed = o.device->GetDeviceRemovedReason(); FAILED(removed)) {
      whyNot = failed("the Direct3D 11 device was lost", removed);
      return DispatchOutcome::DeviceLost;
    }
    whyNot = failed(what, result);
    return DispatchOutcome::Failed;
  };
  const auto notMade = [&](HRESULT result) {
    return stopped("the Direct3D 11 device could not make the frame's buffers", result);
  };
  // A buffer's size is 32 bits of bytes.
  for (const size_t words :
       {d.instanceCount * sizeof(PackedInstance) / 4, d.sourceCount, d.fieldCount, d.outCount})
    if (words > UINT32_MAX / 4) {
      whyNot = "a buffer of the frame (" + std::to_string(words * 4) +
               " bytes) is larger than a Direct3D 11 buffer can be";
      return DispatchOutcome::Failed;
    }
  DispatchObjects objects;
  HRESULT made = createRawInput(o.device, d.instanceCount * sizeof(PackedInstance) / 4, d.instances,
                                objects.instanceBuffer, objects.instanceView);
  if (FAILED(made)) return notMade(made);
  {
    // An immutable buffer takes its data when it is made: the source is written into an upload of this
    // process's memory, which lives only until the buffer holds it.
    const std::unique_ptr<float[]> upload(new (std::nothrow) float[d.sourceCount]);
    if (upload == nullptr) {
      whyNot =
          "there was no memory for the frame's upload of " + std::to_string(d.sourceCount * 4) + " bytes";
      return DispatchOutcome::Failed;
    }
    (*d.fillSource)(upload.get());
    made = createRawInput(o.device, d.sourceCount, upload.get(), objects.inputBuffer, objects.inputView);
    if (FAILED(made)) return notMade(made);
  }
  made = createRawInput(o.device, d.fieldCount, d.field, objects.fieldBuffer, objects.fieldView);
  if (FAILED(made)) return notMade(made);

  D3D11_BUFFER_DESC constants{};
  constants.ByteWidth = sizeof(KernelConstants);
  constants.Usage = D3D11_USAGE_IMMUTABLE;
  constants.BindFlags = D3D11_BIND_CONSTANT_BUFFER;
  D3D11_SUBRESOURCE_DATA constantData{};
  constantData.pSysMem = d.constants;
  if (made = o.device->CreateBuffer(&constants, &constantData, &objects.constantBuffer); FAILED(made))
    return notMade(made);

  const UINT outBytes = static_cast<UINT>(d.outCount * sizeof(float));
  D3D11_BUFFER_DESC output{};
  output.ByteWidth = outBytes;
  output.Usage = D3D11_USAGE_DEFAULT;
  output.BindFlags = D3D11_BIND_UNORDERED_ACCESS;
  output.MiscFlags = D3D11_RESOURCE_MISC_BUFFER_ALLOW_RAW_VIEWS;
  if (made = o.device->CreateBuffer(&output, nullptr, &objects.outputBuffer); FAILED(made))
    return notMade(made);
  D3D11_UNORDERED_ACCESS_VIEW_DESC outputView{};
  outputView.Format = DXGI_FORMAT_R32_TYPELESS;
  outputView.ViewDimension = D3D11_UAV_DIMENSION_BUFFER;
  outputView.Buffer.FirstElement = 0;
  outputView.Buffer.NumElements = static_cast<UINT>(d.outCount);
  outputView.Buffer.Flags = D3D11_BUFFER_UAV_FLAG_RAW;
  if (made = o.device->CreateUnorderedAccessView(objects.outputBuffer, &outputView, &objects.outputView);
      FAILED(made))
    return notMade(made);

  D3D11_BUFFER_DESC staging{};
  staging.ByteWidth = outBytes;
  staging.Usage = D3D11_USAGE_STAGING;
  staging.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
  if (made = o.device->CreateBuffer(&staging, nullptr, &objects.stagingBuffer); FAILED(made))
    return notMade(made);

  ID3D11DeviceContext* context = o.context;
  context->CSSetShader(o.kernel, nullptr, 0);
  ID3D11ShaderResourceView* views[3] = {objects.instanceView, objects.inputView, objects.fieldView};
  context->CSSetShaderResources(0, 3, views);
  const UINT initialCount = 0;
  context->CSSetUnorderedAccessViews(0, 1, &objects.outputView, &initialCount);
  context->CSSetConstantBuffers(0, 1, &objects.constantBuffer);
  context->Dispatch((static_cast<UINT>(d.constants->width) + 7) / 8,
                    (static_cast<UINT>(d.constants->height) + 7) / 8, 1);
  ID3D11UnorderedAccessView* noOutput = nullptr;
  context->CSSetUnorderedAccessViews(0, 1, &noOutput, nullptr);
  context->CopyResource(objects.stagingBuffer, objects.outputBuffer);
  // Nothing of the frame stays bound: the context would otherwise keep its buffers alive, in the device's
  // memory, until the next frame's dispatch.
  context->CSSetShader(nullptr, nullptr, 0);
  ID3D11ShaderResourceView* noViews[3] = {nullptr, nullptr, nullptr};
  context->CSSetShaderResources(0, 3, noViews);
  ID3D11Buffer* noConstants = nullptr;
  context->CSSetConstantBuffers(0, 1, &noConstants);

  D3D11_MAPPED_SUBRESOURCE mapped{};
  if (const HRESULT read = context->Map(objects.stagingBuffer, 0, D3D11_MAP_READ, 0, &mapped); FAILED(read))
    return stopped("the Direct3D 11 device could not read the frame back", read);
  (*d.takeCast)(static_cast<const float*>(mapped.pData));
  context->Unmap(objects.stagingBuffer, 0);
  whyNot.clear();
  return DispatchOutcome::Cast;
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
