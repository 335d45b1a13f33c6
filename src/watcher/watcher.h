#pragma once
// The watched-folder poller: the thread "norvik-watch" looks at one folder every
// period and reports the files that have finished arriving and that the archive
// does not know yet. What is new, and what becomes of it, the caller decides
// through three callbacks, all called on the watcher thread.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace norvik::watcher {

enum class FileCheck { New, Known, Retry };

struct WatcherCallbacks {
    // Full path, size in bytes, modification time in Unix seconds.
    std::function<FileCheck(const std::filesystem::path&, std::uint64_t, std::uint64_t)> check_file;
    // The new files of one pass, in ascending order of their names.
    std::function<void(std::vector<std::filesystem::path>)> deliver_files;
    // A failed scan; called again only when the kind of failure changes.
    std::function<void(std::error_code)> report_error;
};

struct WatchSettings {
    std::filesystem::path folder;
    std::vector<std::string> extensions;
    std::chrono::steady_clock::duration period = std::chrono::seconds(10);
};

// The body of the watcher thread; returns once a stop is requested.
void watch_folder_worker(const WatchSettings& settings, std::stop_token stop, WatcherCallbacks callbacks);

class WatcherHandle {
public:
    WatcherHandle() = default;
    WatcherHandle(WatcherHandle&&) = default;
    WatcherHandle& operator=(WatcherHandle&&) = default;
    ~WatcherHandle();

    bool running() const { return thread_.joinable(); }

private:
    friend std::expected<WatcherHandle, std::error_code> start_folder_watcher(WatchSettings, WatcherCallbacks);
    friend void stop_folder_watcher(WatcherHandle);
    void stop();

    std::jthread thread_;
    std::shared_ptr<std::atomic<bool>> aborted_;
};

// Starts the thread; the first scan runs at once. The error is the system's when
// no thread can be started.
std::expected<WatcherHandle, std::error_code> start_folder_watcher(WatchSettings settings, WatcherCallbacks callbacks);

// Stops the thread, waking it from its sleep, and waits for the pass in progress
// (and any callback running) to finish.
void stop_folder_watcher(WatcherHandle handle);

}  // namespace norvik::watcher
