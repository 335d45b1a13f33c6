#pragma once
// What the companions (questions, arrival notices, reminders, notes and
// spending) reach of the rest of the program: the archive, the settings, the
// folders of the run, the clocks, and the neighbours they call. The
// neighbours are narrow seams filled by the application; each default logs
// or answers the way a quiet neighbour would, so the companions work (and
// are tested) without them.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "core/managed_states.h"
#include "core/runtime.h"
#include "pet/vocabulary.h"
#include "platform/shell.h"
#include "settings/settings_store.h"
#include "store/store.h"

namespace norvik::companions {

// The pet's rectangle on screen (physical pixels) and its display scale.
struct PetWindowRect {
    platform::Rect rect;
    double scale = 1.0;
};

// The pet's operations that the companions use: they never move the pet
// window, they ask the pet to speak, sound, play and tell where it stands.
struct PetSeam {
    std::function<void(const std::string& text, pet::BubbleMood mood, std::optional<std::uint64_t> ttl_ms)> say =
        [](const std::string&, pet::BubbleMood, std::optional<std::uint64_t>) {};
    // The bubble under the notify rule (Do not disturb drops all but errors).
    std::function<void(const std::string& text, pet::BubbleMood mood, std::optional<std::uint64_t> ttl_ms)> notify =
        [](const std::string&, pet::BubbleMood, std::optional<std::uint64_t>) {};
    std::function<void(pet::PetSound)> sound = [](pet::PetSound) {};
    std::function<void(pet::PetAnim, std::uint64_t ms)> play_for = [](pet::PetAnim, std::uint64_t) {};
    // Visible, interruptible, and neither the chat nor a question open.
    std::function<bool()> free_for_notice = [] { return false; };
    std::function<std::optional<PetWindowRect>()> window_rect = [] { return std::nullopt; };
    // The engine looks at its situation again (a window closed beside it).
    std::function<void()> refresh = [] {};
};

enum class TidyStart { started, busy, refused };

// The tidy-up's entries used here.
struct TidySeam {
    // Watched-folder arrivals pass quiet = true: a busy reading says nothing.
    std::function<TidyStart(const std::vector<std::filesystem::path>& paths, bool quiet)> begin_tidy_up =
        [](const std::vector<std::filesystem::path>&, bool) { return TidyStart::refused; };
    // Opens an archived document; a user-ready message when it cannot.
    std::function<asio::awaitable<std::optional<std::string>>(std::int64_t document_id)> open_archived_document;
    // Shows the file selected in the file manager.
    std::function<std::expected<void, std::string>(const std::filesystem::path& file)> reveal_in_file_manager;
};

// A local date and time of day, as the reminders see the clock.
struct LocalMoment {
    std::chrono::year_month_day date;
    int hour = 0;
    int minute = 0;
    int second = 0;
};

// The local moment of a system time (localtime_r).
LocalMoment local_moment(std::chrono::system_clock::time_point t);

struct Clocks {
    std::function<LocalMoment()> local_now = [] { return local_moment(std::chrono::system_clock::now()); };
    std::function<std::chrono::system_clock::time_point()> utc_now = [] { return std::chrono::system_clock::now(); };
    std::function<std::chrono::steady_clock::time_point()> steady_now = [] {
        return std::chrono::steady_clock::now();
    };
};

struct CompanionEnv {
    CompanionEnv(Runtime& rt, ManagedStates& st) : runtime(rt), states(st) {}

    Runtime& runtime;
    ManagedStates& states;  // AskState and Notices
    std::shared_ptr<Store> store;  // null: the archive is off for this run
    SettingsStore* settings = nullptr;
    std::optional<std::filesystem::path> portable_root;
    std::function<std::optional<std::filesystem::path>(platform::KnownFolder)> known_folder =
        [](platform::KnownFolder f) { return platform::known_folder_path(f); };
    // Seconds since the user's last input; 0 when it cannot be read.
    std::function<std::uint64_t()> user_idle_secs = [] { return std::uint64_t{0}; };
    Clocks clocks;
    PetSeam pet;
    TidySeam tidy;
    // Watched-folder poll period (10 s; tests shorten it).
    std::chrono::steady_clock::duration watch_period = std::chrono::seconds(10);
    // "Riordina" while a reading runs: the wait between attempts (3 s).
    std::chrono::steady_clock::duration busy_retry = std::chrono::seconds(3);

    Config current_settings() const;
};

// The environment registered for this run, or null before the setup step.
std::shared_ptr<CompanionEnv> companion_env(ManagedStates& states);

}  // namespace norvik::companions
