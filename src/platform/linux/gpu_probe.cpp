// The graphics adapter through the Vulkan loader, loaded at run time so that a
// machine without it simply has no adapter.
#define VK_NO_PROTOTYPES
#include <vulkan/vulkan.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/linux/loggers.h"
#include "platform/system_info.h"

namespace norvik::platform {
namespace {

// Unloads the library on every way out of the probe. The function pointers fetched from it are
// dead after that, so none may be kept.
struct Loader {
    void* handle = nullptr;
    ~Loader() {
        if (handle) ::dlclose(handle);
    }
};

// The cast is unchecked, so Fn must be the type that belongs to the name. An unknown name gives
// null, which callers have to test.
template <class Fn>
Fn instance_fn(PFN_vkGetInstanceProcAddr get, VkInstance instance, const char* name) {
    return reinterpret_cast<Fn>(get(instance, name));
}

// The largest heap the device reaches as its own memory.
std::uint64_t device_local_bytes(const VkPhysicalDeviceMemoryProperties& mem) {
    // Heaps are compared, not added: device-local heaps of 8 GiB and 256 MiB beside a 16 GiB host
    // heap give 8 GiB. Without a device-local heap the result is 0.
    std::uint64_t best = 0;
    for (std::uint32_t i = 0; i < mem.memoryHeapCount; ++i) {
        if (mem.memoryHeaps[i].flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT) best = std::max(best, mem.memoryHeaps[i].size);
    }
    return best;
}

}  // namespace

// Creates a short-lived Vulkan instance, picks the non-software device with the largest
// device-local heap, and tears everything down again. Nothing returned means that the loader, the
// instance or a suitable device was not available.
std::optional<GpuInfo> probe_vulkan_gpu() {
    Loader loader;
    loader.handle = ::dlopen("libvulkan.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!loader.handle) {
        // dlerror may return null, so the library's name stands in for the reason.
        const char* why = ::dlerror();
        windows_hw_log()->info("Vulkan non disponibile: {}", why ? why : "libvulkan.so.1");
        return std::nullopt;
    }
    auto get = reinterpret_cast<PFN_vkGetInstanceProcAddr>(::dlsym(loader.handle, "vkGetInstanceProcAddr"));
    if (!get) {
        windows_hw_log()->info("Vulkan non disponibile: vkGetInstanceProcAddr assente");
        return std::nullopt;
    }
    // vkCreateInstance is looked up without an instance because none exists yet; the functions
    // further down are looked up through the instance they serve.
    auto create = instance_fn<PFN_vkCreateInstance>(get, VK_NULL_HANDLE, "vkCreateInstance");
    if (!create) return std::nullopt;

    VkApplicationInfo app{};
    app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
    app.pApplicationName = "Norvik";
    app.apiVersion = VK_API_VERSION_1_0;
    VkInstanceCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
    info.pApplicationInfo = &app;
    VkInstance instance = VK_NULL_HANDLE;
    if (const VkResult r = create(&info, nullptr, &instance); r != VK_SUCCESS) {
        windows_hw_log()->info("Vulkan non disponibile: vkCreateInstance ha risposto {}", static_cast<int>(r));
        return std::nullopt;
    }
    auto destroy = instance_fn<PFN_vkDestroyInstance>(get, instance, "vkDestroyInstance");
    auto enumerate = instance_fn<PFN_vkEnumeratePhysicalDevices>(get, instance, "vkEnumeratePhysicalDevices");
    auto properties = instance_fn<PFN_vkGetPhysicalDeviceProperties>(get, instance, "vkGetPhysicalDeviceProperties");
    auto memory = instance_fn<PFN_vkGetPhysicalDeviceMemoryProperties>(get, instance,
                                                                       "vkGetPhysicalDeviceMemoryProperties");
    std::optional<GpuInfo> chosen;
    // A missing function skips the search instead of returning, so that the instance is still
    // destroyed below.
    if (enumerate && properties && memory) {
        std::uint32_t count = 0;
        std::vector<VkPhysicalDevice> devices;
        // The first call only asks for the number of devices, the second fills the array.
        if (enumerate(instance, &count, nullptr) == VK_SUCCESS && count > 0) {
            devices.resize(count);
            // Only negative results are errors. VK_INCOMPLETE is positive and keeps the devices
            // that were written.
            if (enumerate(instance, &count, devices.data()) < 0) devices.clear();
            // The second call sets the count to what it really wrote. If 3 were announced and 2
            // written, the list shrinks to 2 and no null handle reaches the loop; after an error
            // it stays empty.
            devices.resize(std::min<std::size_t>(count, devices.size()));
        }
        for (VkPhysicalDevice dev : devices) {
            VkPhysicalDeviceProperties props{};
            properties(dev, &props);
            // Software renderers (llvmpipe) are no graphics card for a model.
            if (props.deviceType == VK_PHYSICAL_DEVICE_TYPE_CPU) continue;
            VkPhysicalDeviceMemoryProperties mem{};
            memory(dev, &mem);
            GpuInfo gpu;
            gpu.name.assign(props.deviceName, ::strnlen(props.deviceName, VK_MAX_PHYSICAL_DEVICE_NAME_SIZE));
            gpu.vram = device_local_bytes(mem);
            // An integrated adapter shares the system's memory, so its figure is not memory on top
            // of the machine's own.
            gpu.unified = props.deviceType == VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU;
            // On a tie the later adapter wins.
            if (!chosen || gpu.vram >= chosen->vram) chosen = std::move(gpu);
        }
    }
    // This must come before the function ends, when the loader's destructor unloads the code that
    // destroy points into.
    if (destroy) destroy(instance, nullptr);
    return chosen;
}

}  // namespace norvik::platform
