// The GPU backend on Vulkan: the HLSL kernel compiled at run time to SPIR-V with glslang, keeping the
// kernel's register slots as descriptor bindings (b0 -> 0, t0..t2 -> 1..3, u0 -> 4), storage buffers for the
// byte-address buffers and a uniform buffer for the constant block. The buffers are host-visible: the source
// is converted straight into its upload and the cast read straight from the output, with no copy of either.
// Robust buffer access is enabled (and robustness2 where the device has it), so reads beyond a buffer's end
// give 0 as Direct3D defines.
//
// Which devices may be used is the host's choice (GpuDeviceChoice): none; any Vulkan device with a compute
// queue, CPU implementations such as lavapipe included; or hardware devices only (a device of type CPU is
// passed over).
#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GlslangToSpv.h>
#include <vulkan/vulkan.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "raycast/gpu_backend.h"
#include "raycast/gpu_compute.h"
#include "raycast/gpu_faults.h"
#include "raycast/kernel_source.h"

namespace stratova {

// Everything that lives from createObjects to destroyObjects: the instance, the chosen physical
// device and its limits, the logical device and its queue, and the kernel's pipeline with the
// command pool that dispatches allocate from. Every handle starts null, so destroyObjects can tear
// down a set that was only partly made.
struct GpuBackendObjects {
  VkInstance instance = VK_NULL_HANDLE;
  VkPhysicalDevice physical = VK_NULL_HANDLE;
  VkDevice device = VK_NULL_HANDLE;
  VkQueue queue = VK_NULL_HANDLE;
  // Index of the first family on the chosen device with the compute bit and at least one queue;
  // both the device's queue and the command pool are made in this family.
  uint32_t queueFamily = 0;
  // The chosen device's memory types, searched by makeBuffer for one that is host-visible and
  // coherent.
  VkPhysicalDeviceMemoryProperties memory{};
  // Device limits that dispatch checks each frame buffer and the constant block against before it
  // makes anything.
  VkDeviceSize maxStorageRange = 0;
  VkDeviceSize maxUniformRange = 0;
  uint32_t maxGroups[2] = {0, 0};  // the most work groups a dispatch may have along x and y
  std::string name;                // the device's own name
  VkShaderModule shader = VK_NULL_HANDLE;
  VkDescriptorSetLayout setLayout = VK_NULL_HANDLE;
  VkPipelineLayout pipelineLayout = VK_NULL_HANDLE;
  VkPipeline pipeline = VK_NULL_HANDLE;
  VkCommandPool commandPool = VK_NULL_HANDLE;
  // True only when glslang::InitializeProcess succeeded, so destroyObjects calls FinalizeProcess
  // only to balance a successful start.
  bool glslangInitialised = false;
};

namespace {

// Binding numbers of the single descriptor set. compileKernel shifts the HLSL registers onto them,
// and createPipeline and dispatch lay out and fill the same numbers, so all three must agree; the
// three inputs take 1, 2 and 3.
constexpr uint32_t kBindingConstants = 0;
constexpr uint32_t kBindingFirstInput = 1;  // instances, source, field
constexpr uint32_t kBindingOutput = 4;

// What "Vulkan call failed" says, with the call's result code.
std::string failed(const std::string& what, VkResult result) {
  // For example, failed("x", VK_ERROR_DEVICE_LOST) gives "x (VkResult -4)".
  return what + " (VkResult " + std::to_string(static_cast<int>(result)) + ")";
}

// A line that no HLSL compiler accepts, appended to the kernel when a test forces the compilation to fail.
constexpr const char* kBrokenLine = "\nstatic const float forcedFailure = undeclaredOnPurpose;\n";

// The kernel as SPIR-V, or empty when it does not compile; then `log` holds glslang's messages.
std::vector<uint32_t> compileKernel(std::string& log) {
  glslang::TShader shader(EShLangCompute);
  const std::string source =
      std::string(kKernelSource, kKernelSourceLength) + (gpuFaults().kernelFailsToCompile ? kBrokenLine : "");
  const char* text = source.c_str();
  const int length = static_cast<int>(source.size());
  const char* name = kKernelSourceName;
  shader.setStringsWithLengthsAndNames(&text, &length, &name, 1);
  // HLSL source for Vulkan: client Vulkan 1.1 and SPIR-V 1.3, which match the API version the
  // instance asks for.
  shader.setEnvInput(glslang::EShSourceHlsl, EShLangCompute, glslang::EShClientVulkan, 100);
  shader.setEnvClient(glslang::EShClientVulkan, glslang::EShTargetVulkan_1_1);
  shader.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_3);
  shader.setEntryPoint("main");
  shader.setSourceEntryPoint("main");
  // With HLSL I/O mapping, each register keeps its number plus the offset of its class, so b0
  // stays 0, t0..t2 become 1..3 and u0 becomes 4.
  shader.setHlslIoMapping(true);
  shader.setShiftBinding(glslang::EResUbo, kBindingConstants);
  shader.setShiftBinding(glslang::EResTexture, kBindingFirstInput);
  shader.setShiftBinding(glslang::EResUav, kBindingOutput);
  const EShMessages messages = static_cast<EShMessages>(EShMsgSpvRules | EShMsgVulkanRules | EShMsgReadHlsl);
  // A parse failure returns an empty vector with the shader's log, and the caller treats empty as
  // failure.
  if (!shader.parse(GetDefaultResources(), 100, false, messages)) {
    log = shader.getInfoLog();
    return {};
  }
  glslang::TProgram program;
  program.addShader(&shader);
  // mapIO is the step that applies the binding shifts; a link or mapping failure returns empty
  // with the program's log.
  if (!program.link(messages) || !program.mapIO()) {
    log = program.getInfoLog();
    return {};
  }
  std::vector<uint32_t> spirv;
  glslang::SpvOptions options;
  options.disableOptimizer = false;  // the optimizer legalises the HLSL
  glslang::GlslangToSpv(*program.getIntermediate(EShLangCompute), spirv, &options);
  return spirv;
}

bool pickDevice(GpuBackendObjects& o, GpuDeviceChoice choice, std::string& whyNot) {
  uint32_t count = 0;
  // The usual two-call listing: the count first, then the handles. A failed call or a count of
  // zero ends the search at once.
  if (vkEnumeratePhysicalDevices(o.instance, &count, nullptr) != VK_SUCCESS || count == 0) {
    whyNot = "no Vulkan device";
    return false;
  }
  std::vector<VkPhysicalDevice> devices(count);
  if (vkEnumeratePhysicalDevices(o.instance, &count, devices.data()) != VK_SUCCESS) {
    whyNot = "the Vulkan devices could not be listed";
    return false;
  }
  std::string passedOver;
  // Devices are tried in the order Vulkan lists them, and the first allowed device with a compute
  // family wins; its limits, memory types and name are stored in o.
  for (VkPhysicalDevice device : devices) {
    VkPhysicalDeviceProperties properties;
    vkGetPhysicalDeviceProperties(device, &properties);
    // Any choice other than Any skips devices of CPU type; their names are collected,
    // comma-separated, for the message.
    if (properties.deviceType == VK_PHYSICAL_DEVICE_TYPE_CPU && choice != GpuDeviceChoice::Any) {
      passedOver += (passedOver.empty() ? "" : ", ") + std::string(properties.deviceName);
      continue;
    }
    uint32_t families = 0;
    vkGetPhysicalDeviceQueueFamilyProperties(device, &families, nullptr);
    std::vector<VkQueueFamilyProperties> queues(families);
    vkGetPhysicalDeviceQueueFamilyProperties(device, &families, queues.data());
    for (uint32_t f = 0; f < families; ++f) {
      // A family counts only when it has the compute bit and at least one queue.
      if ((queues[f].queueFlags & VK_QUEUE_COMPUTE_BIT) == 0 || queues[f].queueCount == 0) continue;
      o.physical = device;
      o.queueFamily = f;
      o.maxStorageRange = properties.limits.maxStorageBufferRange;
      o.maxUniformRange = properties.limits.maxUniformBufferRange;
      o.maxGroups[0] = properties.limits.maxComputeWorkGroupCount[0];
      o.maxGroups[1] = properties.limits.maxComputeWorkGroupCount[1];
      vkGetPhysicalDeviceMemoryProperties(device, &o.memory);
      o.name = properties.deviceName;
      return true;
    }
  }
  // The message names the CPU devices that were skipped, so the host can see that loosening its
  // choice would have found a device.
  whyNot = passedOver.empty()
               ? "no Vulkan device has a compute queue"
               : "no hardware Vulkan device with a compute queue (the host allows hardware devices "
                 "only, and passed over the CPU device " +
                     passedOver + ")";
  return false;
}

// Lists the device's extensions and compares them by exact name. The call results are not checked;
// a count of 0 leaves the list empty and the answer false.
bool hasExtension(VkPhysicalDevice device, const char* name) {
  uint32_t count = 0;
  vkEnumerateDeviceExtensionProperties(device, nullptr, &count, nullptr);
  std::vector<VkExtensionProperties> extensions(count);
  vkEnumerateDeviceExtensionProperties(device, nullptr, &count, extensions.data());
  for (const VkExtensionProperties& e : extensions)
    if (std::strcmp(e.extensionName, name) == 0) return true;
  return false;
}

bool createDevice(GpuBackendObjects& o, std::string& whyNot) {
  VkPhysicalDeviceFeatures features{};
  vkGetPhysicalDeviceFeatures(o.physical, &features);
  // Without robust buffer access the device is refused, and it is the only core feature enabled.
  if (!features.robustBufferAccess) {
    whyNot = "the Vulkan device " + o.name + " has no robust buffer access";
    return false;
  }
  VkPhysicalDeviceFeatures enabled{};
  enabled.robustBufferAccess = VK_TRUE;

  VkPhysicalDeviceRobustness2FeaturesEXT robustness2{};
  robustness2.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ROBUSTNESS_2_FEATURES_EXT;
  std::vector<const char*> extensions;
  // Robustness2 is used only when the extension is listed and its robustBufferAccess2 feature is
  // reported.
  if (hasExtension(o.physical, VK_EXT_ROBUSTNESS_2_EXTENSION_NAME)) {
    VkPhysicalDeviceFeatures2 query{};
    query.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2;
    query.pNext = &robustness2;
    // The structure filled by this query is reused as the enable request. The two other
    // robustness2 features are cleared, so only robustBufferAccess2 is asked for.
    vkGetPhysicalDeviceFeatures2(o.physical, &query);
    if (robustness2.robustBufferAccess2) {
      extensions.push_back(VK_EXT_ROBUSTNESS_2_EXTENSION_NAME);
      robustness2.robustImageAccess2 = VK_FALSE;
      robustness2.nullDescriptor = VK_FALSE;
    }
  }

  const float priority = 1.0f;
  VkDeviceQueueCreateInfo queue{};
  queue.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
  queue.queueFamilyIndex = o.queueFamily;
  queue.queueCount = 1;
  queue.pQueuePriorities = &priority;
  VkDeviceCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
  // The robustness2 structure is chained only when its extension is enabled; otherwise it would
  // describe a feature of an extension that is off.
  info.pNext = extensions.empty() ? nullptr : &robustness2;
  info.queueCreateInfoCount = 1;
  info.pQueueCreateInfos = &queue;
  info.enabledExtensionCount = static_cast<uint32_t>(extensions.size());
  info.ppEnabledExtensionNames = extensions.data();
  info.pEnabledFeatures = &enabled;
  if (const VkResult r = vkCreateDevice(o.physical, &info, nullptr, &o.device); r != VK_SUCCESS) {
    whyNot = failed("the Vulkan device " + o.name + " could not be opened", r);
    return false;
  }
  // Queue 0 of the family, the single queue asked for above.
  vkGetDeviceQueue(o.device, o.queueFamily, 0, &o.queue);
  if (o.queue == VK_NULL_HANDLE) whyNot = "the Vulkan device " + o.name + " gave no compute queue";
  return o.queue != VK_NULL_HANDLE;
}

// Makes the shader module, a layout of five single-buffer bindings, the pipeline layout, the
// compute pipeline at entry "main", and the command pool. It stops at the first failure; handles
// made so far stay in o for destroyObjects, and the caller writes the message.
bool createPipeline(GpuBackendObjects& o, const std::vector<uint32_t>& spirv) {
  VkShaderModuleCreateInfo module{};
  module.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
  // codeSize is in bytes: the number of SPIR-V words times 4.
  module.codeSize = spirv.size() * sizeof(uint32_t);
  module.pCode = spirv.data();
  if (vkCreateShaderModule(o.device, &module, nullptr, &o.shader) != VK_SUCCESS) return false;

  VkDescriptorSetLayoutBinding bindings[5] = {};
  for (uint32_t b = 0; b < 5; ++b) {
    bindings[b].binding = b;
    bindings[b].descriptorType =
        b == kBindingConstants ? VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER : VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
    bindings[b].descriptorCount = 1;
    bindings[b].stageFlags = VK_SHADER_STAGE_COMPUTE_BIT;
  }
  VkDescriptorSetLayoutCreateInfo setLayout{};
  setLayout.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
  setLayout.bindingCount = 5;
  setLayout.pBindings = bindings;
  if (vkCreateDescriptorSetLayout(o.device, &setLayout, nullptr, &o.setLayout) != VK_SUCCESS) return false;

  VkPipelineLayoutCreateInfo layout{};
  layout.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
  layout.setLayoutCount = 1;
  layout.pSetLayouts = &o.setLayout;
  if (vkCreatePipelineLayout(o.device, &layout, nullptr, &o.pipelineLayout) != VK_SUCCESS) return false;

  VkComputePipelineCreateInfo pipeline{};
  pipeline.sType = VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO;
  pipeline.stage.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
  pipeline.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
  pipeline.stage.module = o.shader;
  pipeline.stage.pName = "main";
  pipeline.layout = o.pipelineLayout;
  if (vkCreateComputePipelines(o.device, VK_NULL_HANDLE, 1, &pipeline, nullptr, &o.pipeline) != VK_SUCCESS)
    return false;

  VkCommandPoolCreateInfo pool{};
  pool.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
  // Command buffers from this pool may be reset one by one; dispatch allocates one per frame and
  // frees it when the frame ends.
  pool.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
  pool.queueFamilyIndex = o.queueFamily;
  return vkCreateCommandPool(o.device, &pool, nullptr, &o.commandPool) == VK_SUCCESS;
}

// The per-dispatch objects, released in reverse order of creation whatever happens. Once commands are
// submitted, nothing is released before the queue is idle: when the wait for the dispatch's fence fails,
// the GPU may still be reading and writing the frame's buffers.
class DispatchObjects {
 public:
  explicit DispatchObjects(GpuBackendObjects& o) : o_(o) {}
  ~DispatchObjects() {
    // If waiting on the queue fails, waiting on the whole device is the fallback, so nothing in
    // use is freed.
    if (inFlight_ && vkQueueWaitIdle(o_.queue) != VK_SUCCESS) vkDeviceWaitIdle(o_.device);
    if (fence_) vkDestroyFence(o_.device, fence_, nullptr);
    if (commands_) vkFreeCommandBuffers(o_.device, o_.commandPool, 1, &commands_);
    if (pool_) vkDestroyDescriptorPool(o_.device, pool_, nullptr);
    // Counts down from size to 0, so the loop ends after index 0 without wrapping the unsigned
    // index.
    for (size_t i = buffers_.size(); i-- > 0;) {
      vkDestroyBuffer(o_.device, buffers_[i].buffer, nullptr);
      vkFreeMemory(o_.device, buffers_[i].memory, nullptr);
    }
  }
  DispatchObjects(const DispatchObjects&) = delete;
  DispatchObjects& operator=(const DispatchObjects&) = delete;

  // A host-visible buffer of `bytes`, filled by `fill` when given; its index, or -1.
  int makeBuffer(VkDeviceSize bytes, VkBufferUsageFlags usage, const std::function<void(void*)>& fill) {
    VkBufferCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
    info.size = bytes;
    info.usage = usage;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    Buffer b;
    if (vkCreateBuffer(o_.device, &info, nullptr, &b.buffer) != VK_SUCCESS) return -1;
    VkMemoryRequirements needs;
    vkGetBufferMemoryRequirements(o_.device, b.buffer, &needs);
    const VkMemoryPropertyFlags wanted =
        VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
    uint32_t type = UINT32_MAX;
    // Takes the lowest memory type the buffer allows that is both host-visible and host-coherent;
    // coherence means writes through the mapping, and the shader's results, need no explicit flush
    // or invalidate.
    for (uint32_t t = 0; t < o_.memory.memoryTypeCount && type == UINT32_MAX; ++t)
      if ((needs.memoryTypeBits & (1u << t)) && (o_.memory.memoryTypes[t].propertyFlags & wanted) == wanted)
        type = t;
    VkMemoryAllocateInfo alloc{};
    alloc.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    alloc.allocationSize = needs.size;
    alloc.memoryTypeIndex = type;
    // With no such type, or a failed allocation, the buffer is destroyed here, because it is not
    // yet in buffers_.
    if (type == UINT32_MAX || vkAllocateMemory(o_.device, &alloc, nullptr, &b.memory) != VK_SUCCESS) {
      vkDestroyBuffer(o_.device, b.buffer, nullptr);
      return -1;
    }
    // The buffer is recorded before binding, so from here on the destructor frees it even when
    // binding or mapping fails.
    buffers_.push_back(b);
    if (vkBindBufferMemory(o_.device, b.buffer, b.memory, 0) != VK_SUCCESS) return -1;
    if (fill) {
      void* mapped = nullptr;
      // Only `bytes` are mapped, not needs.size, which can be larger for alignment.
      if (vkMapMemory(o_.device, b.memory, 0, bytes, 0, &mapped) != VK_SUCCESS) return -1;
      fill(mapped);
      vkUnmapMemory(o_.device, b.memory);
    }
    return static_cast<int>(buffers_.size() - 1);
  }
  // The same, filled with a copy of `bytes` from data.
  int makeBuffer(VkDeviceSize bytes, VkBufferUsageFlags usage, const void* data) {
    // The lambda captures by reference, which holds because makeBuffer calls it before returning.
    return makeBuffer(bytes, usage, [&](void* mapped) { std::memcpy(mapped, data, bytes); });
  }
  // i must be an index that makeBuffer returned, never -1.
  VkBuffer buffer(int i) const { return buffers_[i].buffer; }
  VkDeviceMemory memory(int i) const { return buffers_[i].memory; }

  // Set by dispatch as each object is made; the destructor releases whichever of them is not null.
  VkDescriptorPool pool_ = VK_NULL_HANDLE;
  VkCommandBuffer commands_ = VK_NULL_HANDLE;
  VkFence fence_ = VK_NULL_HANDLE;
  bool inFlight_ = false;  // submitted, and not yet seen complete

 private:
  struct Buffer {
    VkBuffer buffer = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
  };
  GpuBackendObjects& o_;
  std::vector<Buffer> buffers_;
};

}  // namespace

namespace gpu_backend {

GpuBackendObjects* createObjects(GpuDeviceChoice choice, std::string& whyNot) {
  // Steps run in order: instance, device choice, logical device, glslang, kernel, pipeline. The
  // first failure writes whyNot, and destroyObjects frees whatever was made.
  auto* o = new GpuBackendObjects;
  VkApplicationInfo app{};
  app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
  app.pApplicationName = "Stratova";
  // API 1.1 matches the Vulkan 1.1 target of the compiled kernel and provides
  // vkGetPhysicalDeviceFeatures2.
  app.apiVersion = VK_API_VERSION_1_1;
  VkInstanceCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
  info.pApplicationInfo = &app;
  const VkResult instance = vkCreateInstance(&info, nullptr, &o->instance);
  if (instance != VK_SUCCESS) whyNot = failed("no Vulkan instance", instance);
  // Short-circuit: each step runs only when the one before succeeded, so whyNot holds the first
  // cause.
  bool ok = instance == VK_SUCCESS && pickDevice(*o, choice, whyNot) && createDevice(*o, whyNot);
  if (ok) {
    // glslang is started only once a device works; destroyObjects finalizes it only when this
    // returned true.
    o->glslangInitialised = glslang::InitializeProcess();
    std::string log;
    const std::vector<uint32_t> spirv = o->glslangInitialised ? compileKernel(log) : std::vector<uint32_t>{};
    if (spirv.empty())
      whyNot = o->glslangInitialised ? "the kernel did not compile (glslang): " + log
                                     : "glslang could not be initialised";
    ok = !spirv.empty() && createPipeline(*o, spirv);
    // A kernel that compiled but still failed means createPipeline failed.
    if (!spirv.empty() && !ok)
      whyNot = "the Vulkan device " + o->name + " could not make the kernel's pipeline";
  }
  if (!ok) {
    destroyObjects(o);
    return nullptr;
  }
  return o;
}

DispatchOutcome dispatch(GpuBackendObjects& o, const GpuDispatch& d, std::string& whyNot) {
  using Outcome = DispatchOutcome;
  // Element counts times element sizes. For example, an output of 8192 x 8192 floats is
  // 268,435,456 bytes, which a device with a storage limit of 134,217,728 bytes refuses before
  // anything is made.
  const VkDeviceSize instanceBytes = d.instanceCount * sizeof(PackedInstance);
  const VkDeviceSize sourceBytes = d.sourceCount * sizeof(float);
  const VkDeviceSize fieldBytes = d.fieldCount * sizeof(float);
  const VkDeviceSize outBytes = d.outCount * sizeof(float);
  for (VkDeviceSize bytes : {instanceBytes, sourceBytes, fieldBytes, outBytes})
    if (bytes > o.maxStorageRange) {
      whyNot = "a buffer of the frame (" + std::to_string(bytes) +
               " bytes) is larger than the Vulkan device " + o.name + " binds (" +
               std::to_string(o.maxStorageRange) + " bytes)";
      return Outcome::Failed;
    }
  if (sizeof(KernelConstants) > o.maxUniformRange) {
    whyNot = "the Vulkan device " + o.name + " cannot bind the kernel's constant block";
    return Outcome::Failed;
  }
  // The smaller of the two axis limits is used only in the message; the check itself goes axis by
  // axis.
  const uint32_t mostGroups = std::min(o.maxGroups[0], o.maxGroups[1]);
  if (groupsFor(d.constants->width) > o.maxGroups[0] || groupsFor(d.constants->height) > o.maxGroups[1]) {
    whyNot = tooManyGroups(d.constants->width, d.constants->height, mostGroups);
    return Outcome::Failed;
  }
  // Every failure below is a call of the device that should not fail: named by the step it stopped. A
  // device lost on the way can do nothing more.
  const auto stopped = [&](const char* step, VkResult result) {
    if (result == VK_ERROR_DEVICE_LOST) {
      whyNot =
          failed(std::string("the Vulkan device ") + o.name + " was lost when it was to " + step, result);
      return Outcome::DeviceLost;
    }
    whyNot = failed(std::string("the Vulkan device ") + o.name + " failed to " + step, result);
    return Outcome::Failed;
  };

  DispatchObjects objects(o);
  const VkBufferUsageFlags storage = VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
  // Each buffer is made only when the one before it succeeded, so a -1 anywhere carries through to
  // output and gives a single message.
  const int instances = objects.makeBuffer(instanceBytes, storage, d.instances);
  // The source is written by d.fillSource straight into the mapped upload.
  const int source = instances < 0 ? -1 : objects.makeBuffer(sourceBytes, storage, [&](void* upload) {
    (*d.fillSource)(static_cast<float*>(upload));
  });
  const int field = source < 0 ? -1 : objects.makeBuffer(fieldBytes, storage, d.field);
  const int constants = field < 0 ? -1
                                  : objects.makeBuffer(sizeof(KernelConstants),
                                                       VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, d.constants);
  // The output gets an empty function, so it is created but never mapped or filled here.
  const int output = constants < 0 ? -1 : objects.makeBuffer(outBytes, storage, std::function<void(void*)>());
  if (output < 0) {
    whyNot = "the Vulkan device " + o.name + " could not make the frame's buffers";
    return Outcome::Failed;
  }

  // The pool holds exactly one set: one uniform buffer and four storage buffers.
  const VkDescriptorPoolSize sizes[2] = {{VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1},
                                         {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 4}};
  VkDescriptorPoolCreateInfo poolInfo{};
  poolInfo.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
  poolInfo.maxSets = 1;
  poolInfo.poolSizeCount = 2;
  poolInfo.pPoolSizes = sizes;
  if (const VkResult r = vkCreateDescriptorPool(o.device, &poolInfo, nullptr, &objects.pool_);
      r != VK_SUCCESS)
    return stopped("make a descriptor pool", r);
  VkDescriptorSetAllocateInfo setInfo{};
  setInfo.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
  setInfo.descriptorPool = objects.pool_;
  setInfo.descriptorSetCount = 1;
  setInfo.pSetLayouts = &o.setLayout;
  VkDescriptorSet set = VK_NULL_HANDLE;
  if (const VkResult r = vkAllocateDescriptorSets(o.device, &setInfo, &set); r != VK_SUCCESS)
    return stopped("make a descriptor set", r);

  // Indexed by binding number: constants 0, instances 1, source 2, field 3, output 4.
  const int byBinding[5] = {constants, instances, source, field, output};
  VkDescriptorBufferInfo buffers[5];
  VkWriteDescriptorSet writes[5] = {};
  for (uint32_t b = 0; b < 5; ++b) {
    // Each descriptor covers the whole buffer, so robust access bounds reads at the buffer's own
    // end.
    buffers[b] = {objects.buffer(byBinding[b]), 0, VK_WHOLE_SIZE};
    writes[b].sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
    writes[b].dstSet = set;
    writes[b].dstBinding = b;
    writes[b].descriptorCount = 1;
    writes[b].descriptorType =
        b == kBindingConstants ? VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER : VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
    writes[b].pBufferInfo = &buffers[b];
  }
  vkUpdateDescriptorSets(o.device, 5, writes, 0, nullptr);

  VkCommandBufferAllocateInfo commandInfo{};
  commandInfo.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
  commandInfo.commandPool = o.commandPool;
  commandInfo.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
  commandInfo.commandBufferCount = 1;
  if (const VkResult r = vkAllocateCommandBuffers(o.device, &commandInfo, &objects.commands_);
      r != VK_SUCCESS)
    return stopped("make a command buffer", r);
  VkCommandBufferBeginInfo begin{};
  begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
  begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  if (const VkResult r = vkBeginCommandBuffer(objects.commands_, &begin); r != VK_SUCCESS)
    return stopped("record the dispatch", r);
  vkCmdBindPipeline(objects.commands_, VK_PIPELINE_BIND_POINT_COMPUTE, o.pipeline);
  vkCmdBindDescriptorSets(objects.commands_, VK_PIPELINE_BIND_POINT_COMPUTE, o.pipelineLayout, 0, 1, &set, 0,
                          nullptr);
  // One group per tile of pixels along x and y, with z set to 1.
  vkCmdDispatch(objects.commands_, groupsFor(d.constants->width), groupsFor(d.constants->height), 1);
  // Makes the shader's writes available to host reads, which the map after the fence wait relies
  // on.
  VkMemoryBarrier barrier{};
  barrier.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER;
  barrier.srcAccessMask = VK_ACCESS_SHADER_WRITE_BIT;
  barrier.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
  vkCmdPipelineBarrier(objects.commands_, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0,
                       1, &barrier, 0, nullptr, 0, nullptr);
  if (const VkResult r = vkEndCommandBuffer(objects.commands_); r != VK_SUCCESS)
    return stopped("record the dispatch", r);

  VkFenceCreateInfo fenceInfo{};
  fenceInfo.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
  // The fence starts unsignalled, so the wait below returns only after this submission completes.
  if (const VkResult r = vkCreateFence(o.device, &fenceInfo, nullptr, &objects.fence_); r != VK_SUCCESS)
    return stopped("make a fence", r);
  VkSubmitInfo submit{};
  submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
  submit.commandBufferCount = 1;
  submit.pCommandBuffers = &objects.commands_;
  if (const VkResult r = vkQueueSubmit(o.queue, 1, &submit, objects.fence_); r != VK_SUCCESS)
    return stopped("submit the dispatch", r);
  // From here every return leaves the destructor to wait for the queue before freeing buffers the
  // GPU may still use.
  objects.inFlight_ = true;
  if (gpuFaults().fenceWaitFails) {
    // inFlight_ stays true on this path, so the destructor waits for the queue to go idle.
    vkWaitForFences(o.device, 1, &objects.fence_, VK_TRUE, 0);  // gives up at once, done or not
    whyNot = "the wait for the dispatch on the Vulkan device " + o.name + " gave up";
    return Outcome::Failed;
  }
  // The device-lost fault reports loss without waiting; the submitted work may still run, and the
  // destructor waits for it.
  const VkResult waited = gpuFaults().deviceLost
                              ? VK_ERROR_DEVICE_LOST
                              : vkWaitForFences(o.device, 1, &objects.fence_, VK_TRUE, UINT64_MAX);
  if (waited != VK_SUCCESS) return stopped("wait for the dispatch", waited);
  // The fence has signalled, so the destructor needs no idle wait.
  objects.inFlight_ = false;

  void* mapped = nullptr;
  // Maps exactly outBytes of the output buffer.
  if (const VkResult r = vkMapMemory(o.device, objects.memory(output), 0, outBytes, 0, &mapped);
      r != VK_SUCCESS)
    return stopped("read the frame back", r);
  (*d.takeCast)(static_cast<const float*>(mapped));
  // The mapping ends once takeCast returns, so takeCast must copy what it needs and not keep the
  // pointer.
  vkUnmapMemory(o.device, objects.memory(output));
  return Outcome::Cast;
}

void destroyObjects(GpuBackendObjects* o) {
  // Null is a no-op. Otherwise it waits for the device to go idle, then destroys in the reverse
  // order of creation, each object only if it was made, so a set left half made by createObjects
  // is freed too.
  if (o == nullptr) return;
  if (o->device) vkDeviceWaitIdle(o->device);
  if (o->commandPool) vkDestroyCommandPool(o->device, o->commandPool, nullptr);
  if (o->pipeline) vkDestroyPipeline(o->device, o->pipeline, nullptr);
  if (o->pipelineLayout) vkDestroyPipelineLayout(o->device, o->pipelineLayout, nullptr);
  if (o->setLayout) vkDestroyDescriptorSetLayout(o->device, o->setLayout, nullptr);
  if (o->shader) vkDestroyShaderModule(o->device, o->shader, nullptr);
  if (o->device) vkDestroyDevice(o->device, nullptr);
  if (o->instance) vkDestroyInstance(o->instance, nullptr);
  if (o->glslangInitialised) glslang::FinalizeProcess();
  delete o;
}

}  // namespace gpu_backend
}  // namespace stratova
