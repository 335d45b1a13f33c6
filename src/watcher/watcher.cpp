/*
 * Runs a background thread that scans a folder, lets settle_scan pick the finished files, asks
 * check_file about each and delivers the new ones in one batch. The callbacks run on that thread,
 * and the pending map is local to it, so it needs no lock. The thread and its handle share only
 * the stop request and the aborted flag. A handle stops and joins its thread when destroyed, so it
 * must be kept for as long as watching should go on.
 */
#include "watcher/watcher.h"

#include <condition_variable>
#include <mutex>
#include <optional>

#include "core/log.h"
#include "platform/named_thread.h"
#include "watcher/folder_scan.h"
#include "watcher/settle.h"

namespace norvik::watcher {
namespace {

std::uint64_t unix_now() {
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    return secs > 0 ? static_cast<std::uint64_t>(secs) : 0;
}

}  // namespace

void watch_folder_worker(const WatchSettings& settings, std::stop_token stop, WatcherCallbacks callbacks) {
    PendingMap pending;
    std::optional<std::error_code> last_error;
    std::mutex sleep_mutex;
    std::condition_variable_any sleep;
    while (!stop.stop_requested()) {
        auto scan = scan_watched_folder(settings.folder, settings.extensions);
        if (!scan) {
            // The same failure again (the folder is still gone) is not repeated every pass.
            if (!last_error || *last_error != scan.error()) {
                last_error = scan.error();
                callbacks.report_error(scan.error());
            }
        } else {
            SettleResult settled = settle_scan(pending, *scan, unix_now());
            // Candidates are keys of this map, so at() below finds them. A failed scan leaves the
            // old map and its counts in place.
            pending = std::move(settled.pending);
            std::vector<std::filesystem::path> arrived;
            for (const auto& name : settled.candidates) {
                SeenFile& seen = pending.at(name);
                switch (callbacks.check_file(settings.folder / name, seen.size, seen.modified)) {
                case FileCheck::New: arrived.push_back(settings.folder / name); break;
                case FileCheck::Known: break;
                // Taking the mark back makes the unchanged file a candidate again at the next good
                // scan; New and Known keep it and are not asked about again.
                case FileCheck::Retry: seen.reported = false; break;
                }
            }
            if (!arrived.empty() && !stop.stop_requested()) callbacks.deliver_files(std::move(arrived));
            last_error.reset();
        }
        // Counted from the end of the pass, so a slow pass lengthens the interval.
        const auto deadline = std::chrono::steady_clock::now() + settings.period;
        std::unique_lock lock(sleep_mutex);
        // The predicate is constantly false, so spurious wake-ups do not end the wait; only the
        // deadline or a stop request does. The mutex guards no data and is there because the wait
        // needs a lock.
        sleep.wait_until(lock, stop, deadline, [] { return false; });
    }
}

WatcherHandle::~WatcherHandle() { stop(); }

// May be called repeatedly: after the join, or on an empty handle, it returns at once. Otherwise
// it blocks until the current pass and its callbacks are done.
void WatcherHandle::stop() {
    if (!thread_.joinable()) return;
    thread_.request_stop();
    thread_.join();
    // Read after the join, when the thread can no longer set it.
    if (aborted_ && aborted_->load()) {
        log::get("norvik_lib::watcher")->error("cartella sorvegliata: il thread si è interrotto male");
    }
}

std::expected<WatcherHandle, std::error_code> start_folder_watcher(WatchSettings settings, WatcherCallbacks callbacks) {
    WatcherHandle handle;
    // Shared, so the thread's pointer stays valid when the handle is moved to the caller.
    handle.aborted_ = std::make_shared<std::atomic<bool>>(false);
    try {
        handle.thread_ = std::jthread([settings = std::move(settings), callbacks = std::move(callbacks),
                                       aborted = handle.aborted_](std::stop_token stop) mutable {
            platform::set_current_thread_name("norvik-watch");
            try {
                watch_folder_worker(settings, stop, std::move(callbacks));
            } catch (...) {
                aborted->store(true);
            }
        });
    } catch (const std::system_error& e) {
        return std::unexpected(e.code());
    }
    return handle;
}

void stop_folder_watcher(WatcherHandle handle) { handle.stop(); }

}  // namespace norvik::watcher
