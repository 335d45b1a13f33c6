#pragma once
// The watched-folder arrival notices: the managed `Notices`, starting and
// restarting the watch with its baseline, the queue of arrivals, the notice
// task that asks whether to tidy them, "Non chiedere più", and the
// watcher's callbacks.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <asio/awaitable.hpp>

#include "companions/companion_env.h"
#include "watcher/watcher.h"

namespace norvik::companions {

using SteadyTime = std::chrono::steady_clock::time_point;

struct Notices {
    Notices() = default;
    Notices(const Notices&) = delete;
    Notices& operator=(const Notices&) = delete;
    // Stops a running watcher.
    ~Notices();

    std::mutex arrivals_mutex;
    std::vector<std::filesystem::path> arrived;  // in arrival order, no two equal
    std::optional<SteadyTime> first_arrival;
    std::optional<SteadyTime> last_arrival;

    std::mutex repeats_mutex;  // the reminder alerts' own
    std::vector<std::pair<std::int64_t, SteadyTime>> reminder_repeats;

    std::mutex watcher_mutex;
    std::optional<watcher::WatcherHandle> watcher;

    std::mutex brief_mutex;  // the morning briefing's own
    std::uint64_t last_idle_secs = 0;
    bool first_brief_pending = true;

    std::atomic<bool> busy{false};  // one notice at a time
};

// The registered Notices; a missing registration stops the program.
Notices& notices_state(CompanionEnv& env);

// A file offered in a notice.
struct ArrivedFile {
    std::filesystem::path path;
    std::uint64_t size = 0;
    std::int64_t mtime = 0;  // whole Unix seconds, 0 before 1970
};

// Stops the running watcher and starts the watch again from the current
// settings. Blocking: run it on the blocking pool.
void start_folder_watch(CompanionEnv& env);
// Stops the running watcher (the exit).
void stop_folder_watch(CompanionEnv& env);

// Queues paths reported by the watcher (or re-queued by a notice).
void add_arrived_paths(Notices& notices, const std::vector<std::filesystem::path>& paths, SteadyTime now);

inline constexpr std::size_t kMostPerNotice = 200;

// The first and the last arrival of the pending paths.
struct PendingTimes {
    SteadyTime first;
    SteadyTime last;
};

// Nothing while a notice runs (`busy`) or nothing is pending.
std::optional<PendingTimes> pending_arrival_times(Notices& notices);
// Takes the first `most` pending paths (the rest stay, with their times) and
// sets `busy` when it took any.
std::vector<std::filesystem::path> take_pending_arrivals(Notices& notices, std::size_t most);

// Both in one: the paths to offer (at most 200) once the queue has been quiet
// 5 s or is 30 s old and the pet is free; `busy` is then set.
std::optional<std::vector<std::filesystem::path>> take_ready_arrivals(CompanionEnv& env);

// The notice task: offers the paths and clears `busy` when it ends, however.
asio::awaitable<void> watched_folder_notice_task(std::shared_ptr<CompanionEnv> env,
                                                 std::vector<std::filesystem::path> paths);
asio::awaitable<void> offer_tidy_arrivals(std::shared_ptr<CompanionEnv> env, std::vector<std::filesystem::path> paths);

// The files the archive has not seen with this size and time, marked
// `asked`; and the paths whose lookup failed, to retry. Blocking.
struct Selection {
    std::vector<ArrivedFile> offered;
    std::vector<std::filesystem::path> retry;
};
Selection select_unseen_arrivals(Store& store, const std::vector<std::filesystem::path>& paths);
void save_watch_decision(Store& store, const std::vector<ArrivedFile>& files, WatchDecision decision);

// "Non chiedere più": watch.enabled off under the settings save lock, then
// the watch restarted (it stops). Blocking.
std::expected<void, std::string> save_never_ask_choice(CompanionEnv& env);

// The watcher's seen test and its report of an unreadable folder.
watcher::FileCheck seen_unchanged_check(Store& store, const std::filesystem::path& path, std::uint64_t size,
                                        std::uint64_t mtime);
void report_unreadable_folder(CompanionEnv& env, const std::string& folder_name, std::error_code error);

// The archive's text for a path.
std::string path_text(const std::filesystem::path& path);

}  // namespace norvik::companions
