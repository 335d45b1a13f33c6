#pragma once
// The periodic upkeep: one 5-second tick that, in order, ends the upkeep when
// a portable run lost its folder, hands watched-folder arrivals to the
// arrival notice, ends focus phases, proposes active breaks, stops an idle
// model server on even ticks, and checks reminders and the morning briefing
// on every twelfth tick.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <asio/awaitable.hpp>

#include "app/startup/tick_source.h"

namespace norvik {
class Runtime;
class StopSignal;
}  // namespace norvik

namespace norvik::app {

using MonotonicTime = std::chrono::steady_clock::time_point;

// First and last arrival of the pending watched-folder paths.
struct ArrivalTimes {
    MonotonicTime first;
    MonotonicTime last;
};

// Everything the upkeep reaches of other subsystems, in one place. The
// defaults do nothing (or log) so the upkeep runs before its neighbours are
// joined; the application wires the real services in.
struct UpkeepServices {
    // Portable runs only: the folder whose loss ends the upkeep.
    std::optional<std::filesystem::path> portable_base;
    // A link is followed to its target.
    std::function<bool(const std::filesystem::path&)> is_folder;
    // Called once the portable folder is gone, before the model server
    // stops: nothing may write into the left-over mount point again.
    std::function<void()> stop_writing_files;
    // The model server stopped (awaited) when the portable folder is gone.
    std::function<asio::awaitable<void>()> shutdown_model_server;

    // Watched-folder arrivals: the times of the pending paths, nothing when
    // none are pending or a notice is already running.
    std::function<std::optional<ArrivalTimes>()> pending_arrivals;
    std::function<bool()> pet_free_for_notice;
    // Takes up to `max` pending paths, sets the busy flag and spawns the
    // notice task (not awaited).
    std::function<void(std::size_t max)> hand_over_arrivals;

    // The desktop integration's focus session and break tracker: one turn
    // each, the focus turn awaited first (its tray item and the pet's reading
    // pose wait for the window event loop).
    std::function<asio::awaitable<void>()> focus_tick;
    std::function<void()> break_tick;
    // The model runtime's idle rule (even ticks).
    std::function<void()> idle_shutdown_turn;
    // Cheap, on the task loop: false when the reminders check can tell
    // nothing now, so the blocking pool is not woken for it.
    std::function<bool()> reminders_check_wanted;
    // Blocking: the morning briefing and the due reminder notices.
    std::function<void()> check_reminders_and_brief;

    std::function<MonotonicTime()> now;
};

// Services that do nothing: a folder always present, no arrivals, no turns.
UpkeepServices quiet_upkeep_services();

// A batch of arrivals is ready 5 s after the last arrival or 30 s after the
// first; a time in the future counts as not passed.
bool arrivals_ready(const ArrivalTimes& times, MonotonicTime now);

inline constexpr std::size_t kMaxArrivalsPerNotice = 200;

// Runs a blocking step; its abnormal end (an exception) as text, for the
// caller's log line.
std::optional<std::string> run_catching(const std::function<void()>& step);

enum class TickEnd { go_on, portable_folder_gone };

// One tick with its number `n`. The reminders check runs on the blocking
// pool of `runtime` and is awaited.
asio::awaitable<TickEnd> run_upkeep_tick(UpkeepServices& services, std::uint64_t n, Runtime& runtime);

// Runs ticks until the portable folder is gone, `exit` is requested or the
// tick source is stopped (the exit does both).
asio::awaitable<void> periodic_upkeep(UpkeepServices services, TickSource& ticks, Runtime& runtime,
                                      StopSignal& exit);

}  // namespace norvik::app
