#pragma once
// The graphics adapter a model could use, asked of the system once and again
// only when the machine's display devices change (a card added or removed, a
// driver loaded): the probe starts the graphics loader and logs why it found
// nothing, which the hardware report, read every second by an open page,
// must not repeat.
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "platform/system_info.h"

namespace norvik::platform {

class GpuAdapterCache {
public:
    using Probe = std::function<std::optional<GpuInfo>()>;
    using DeviceList = std::function<std::string()>;

    // The system's probe and device list.
    GpuAdapterCache();
    GpuAdapterCache(Probe probe, DeviceList devices);
    GpuAdapterCache(const GpuAdapterCache&) = delete;
    GpuAdapterCache& operator=(const GpuAdapterCache&) = delete;

    // The adapter, probed anew only when the device list differs from the
    // one seen at the last probe. Callers wait while a probe runs.
    std::optional<GpuInfo> adapter();

    // Memory figures as probe_memory reads them, with the cached adapter
    // when `with_gpu` is set.
    MemoryInfo memory(bool with_gpu);

private:
    Probe probe_;
    DeviceList devices_;
    std::mutex mutex_;
    std::optional<std::string> probed_devices_;
    std::optional<GpuInfo> adapter_;
};

// The display devices the kernel lists (the nodes under /dev/dri and the
// NVIDIA nodes under /dev), one name per line, sorted: the text changes when
// a card comes or goes.
std::string display_device_list();

}  // namespace norvik::platform
