#include "hostsim/gpu_choice.h"

#include <sys/resource.h>
#include <unistd.h>
#include <vulkan/vulkan.h>

#include <cstdint>
#include <cstdio>
#include <vector>

namespace stratova::hostsim {

namespace {

constexpr uint64_t kMebibyte = uint64_t{1} << 20;

// The address space a Vulkan driver takes beyond what the process already maps, to start, build the
// kernel and cast: Mesa's CPU driver (lavapipe, with LLVM) took about 350 MiB from a cold start (its
// libraries about 250, then the device, its threads and the kernel's compilation about 100); under less
// it ended the process by SIGSEGV or an abort. A hardware driver maps its device's memory too.
constexpr uint64_t kDriverAddressSpace = 384 * kMebibyte;

// The address space the process maps now, 0 when it cannot be told.
uint64_t mappedBytes() {
  FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr) return 0;
  unsigned long long pages = 0;
  const bool read = std::fscanf(statm, "%llu", &pages) == 1;
  std::fclose(statm);
  const long pageSize = ::sysconf(_SC_PAGESIZE);
  return read && pageSize > 0 ? pages * static_cast<uint64_t>(pageSize) : 0;
}

}  // namespace

std::string gpuDriverRoomShortfall() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return "";
  const uint64_t cap = limit.rlim_cur, used = mappedBytes();
  const uint64_t room = cap > used ? cap - used : 0;
  if (room >= kDriverAddressSpace) return "";
  return "the address-space limit (ulimit -v) of " + std::to_string(cap / kMebibyte) + " MiB leaves " +
         std::to_string(room / kMebibyte) + " MiB, less than the " +
         std::to_string(kDriverAddressSpace / kMebibyte) +
         " MiB the Vulkan driver takes: no GPU device is tried";
}

std::string findAnyComputeDevice() {
  if (!gpuDriverRoomShortfall().empty()) return "";
  VkApplicationInfo app{};
  app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
  app.apiVersion = VK_API_VERSION_1_1;
  VkInstanceCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
  info.pApplicationInfo = &app;
  VkInstance instance = VK_NULL_HANDLE;
  if (vkCreateInstance(&info, nullptr, &instance) != VK_SUCCESS) return "";
  std::string found;
  uint32_t count = 0;
  vkEnumeratePhysicalDevices(instance, &count, nullptr);
  std::vector<VkPhysicalDevice> devices(count);
  vkEnumeratePhysicalDevices(instance, &count, devices.data());
  for (VkPhysicalDevice device : devices) {
    uint32_t families = 0;
    vkGetPhysicalDeviceQueueFamilyProperties(device, &families, nullptr);
    std::vector<VkQueueFamilyProperties> queues(families);
    vkGetPhysicalDeviceQueueFamilyProperties(device, &families, queues.data());
    for (const VkQueueFamilyProperties& q : queues)
      if (found.empty() && (q.queueFlags & VK_QUEUE_COMPUTE_BIT)) {
        VkPhysicalDeviceProperties properties;
        vkGetPhysicalDeviceProperties(device, &properties);
        found = properties.deviceName;
      }
  }
  vkDestroyInstance(instance, nullptr);
  return found;
}

}  // namespace stratova::hostsim
