/*
 * Remembers the graphics adapter and probes again only when the list of device nodes differs from
 * the one seen at the last probe. That list, joined into one text, serves as the cache key, and
 * both the probe and the list can be supplied by the caller.
 */
#include "platform/gpu_adapter.h"

#include <algorithm>
#include <filesystem>
#include <vector>

namespace norvik::platform {
namespace fs = std::filesystem;

std::optional<GpuInfo> probe_vulkan_gpu();  // linux/gpu_probe.cpp

namespace {

void add_entries(const fs::path& dir, std::string_view prefix, std::vector<std::string>& names) {
    std::error_code ec;
    // A folder that is missing or unreadable sets the error code and adds nothing, instead of
    // throwing.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.starts_with(prefix)) names.push_back((dir / name).string());
    }
}

}  // namespace

std::string display_device_list() {
    std::vector<std::string> names;
    add_entries("/dev/dri", "", names);
    add_entries("/dev", "nvidia", names);
    // Directory order is not fixed; sorting makes the same devices give the same text.
    std::sort(names.begin(), names.end());
    std::string text;
    for (const auto& n : names) text += n + "\n";
    return text;
}

GpuAdapterCache::GpuAdapterCache() : GpuAdapterCache(probe_vulkan_gpu, display_device_list) {}

GpuAdapterCache::GpuAdapterCache(Probe probe, DeviceList devices)
    : probe_(std::move(probe)), devices_(std::move(devices)) {}

std::optional<GpuInfo> GpuAdapterCache::adapter() {
    // The lock is held through the probe, so callers arriving together wait and share one result.
    // Finding no adapter is remembered as well.
    std::lock_guard lock(mutex_);
    std::string now = devices_();
    if (probed_devices_ != now) {
        adapter_ = probe_();
        probed_devices_ = std::move(now);
    }
    return adapter_;
}

MemoryInfo GpuAdapterCache::memory(bool with_gpu) {
    MemoryInfo info = probe_memory(false);
    if (with_gpu) info.gpu = adapter();
    return info;
}

}  // namespace norvik::platform
