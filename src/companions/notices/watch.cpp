// Starting and stopping the watch, the watcher's callbacks and "Non
// chiedere più".
#include <cstdlib>

#include <fmt/ranges.h>

#include "companions/loggers.h"
#include "companions/notices/names.h"
#include "companions/notices/notices.h"
#include "core/log.h"
#include "core/text_util.h"
#include "core/unicode_text.h"
#include "platform/network_folder.h"
#include "watcher/folder_scan.h"

namespace norvik::companions {
namespace {

constexpr BiText kNetworkFolder{
    "Non posso sorvegliare una cartella di rete: scegline una di questo computer nelle Impostazioni.",
    "I can't watch a network folder: pick one on this computer in Settings."};
// The first placeholder takes the folder's name and the second one of the reasons below, so both
// languages must keep them in this order.
constexpr BiText kUnreadable{"Non riesco a guardare la cartella {}: {}. Puoi cambiarla nelle Impostazioni.",
                             "I can't watch the folder {}: {}. You can change it in Settings."};
constexpr BiText kGone{"non c'è più", "it's gone"};
constexpr BiText kNotAllowed{"non ho il permesso di leggerla", "I'm not allowed to read it"};
constexpr BiText kCannotRead{"non riesco a leggerla", "I can't read it"};
constexpr BiText kNeverWhat{"la scelta di non chiedere più", "your choice not to be asked again"};

// Empties the slot under the lock, so each handle reaches just one caller and is stopped once. The
// stop itself is left to the caller, outside the lock, so that others need not wait for it.
std::optional<watcher::WatcherHandle> take_watcher(Notices& n) {
    std::lock_guard lock(n.watcher_mutex);
    return std::exchange(n.watcher, std::nullopt);
}

}  // namespace

// The watcher's deliver callback holds a plain pointer to this object, so the watcher has to be
// stopped while the queue and its mutex still exist.
Notices::~Notices() {
    if (auto w = take_watcher(*this)) watcher::stop_folder_watcher(std::move(*w));
}

Notices& notices_state(CompanionEnv& env) {
    const auto n = env.states.find<Notices>();
    if (!n) {
        log::get("norvik_lib::notices")->critical("stato degli avvisi assente");
        std::abort();
    }
    return *n;
}

// The baseline and the seen test both build their key here, so a change of form would stop files
// already recorded from matching.
std::string path_text(const std::filesystem::path& path) { return utf8_lossy(path.native()); }

void stop_folder_watch(CompanionEnv& env) {
    if (auto w = take_watcher(notices_state(env))) watcher::stop_folder_watcher(std::move(*w));
}

// Each early return below leaves the watch off, which is how disabling it in the settings takes
// effect. Failures are not returned to the caller: they go to the log, and a network folder is
// also told by the pet.
void start_folder_watch(CompanionEnv& env) {
    Notices& notices = notices_state(env);
    // Stopped before the queue is cleared; the other way round, the old watcher could still add
    // paths between the two steps.
    if (auto old = take_watcher(notices)) watcher::stop_folder_watcher(std::move(*old));
    {
        std::lock_guard lock(notices.arrivals_mutex);
        notices.arrived.clear();
        notices.first_arrival.reset();
        notices.last_arrival.reset();
    }
    const WatchConfig watch = env.current_settings().watch;
    if (!watch.enabled) return;
    if (!env.store) {
        notices_log()->warn("cartella sorvegliata spenta: l'archivio non è disponibile");
        return;
    }
    std::optional<std::filesystem::path> folder = watch.folder;
    if (!folder) folder = env.known_folder(platform::KnownFolder::downloads);
    if (!folder) {
        notices_log()->warn("cartella sorvegliata: non trovo la cartella Download");
        return;
    }
    // Tested before the scan, so the contents of a network folder are not listed here.
    if (platform::is_network_folder(*folder)) {
        notices_log()->warn("cartella sorvegliata di rete ignorata: {}", path_text(*folder));
        env.pet.sound(pet::PetSound::error);
        env.pet.say(std::string(kNetworkFolder.pick()), pet::BubbleMood::error, 8000);
        return;
    }
    // The same prepared list serves the baseline scan and the watcher. If they differed, files
    // already in the folder could be missing from the baseline and look new.
    const auto extensions = watcher::prepare_extensions(watch.extensions);
    if (auto scan = watcher::scan_watched_folder(*folder, extensions); !scan) {
        notices_log()->warn("cartella sorvegliata {}: {}", path_text(*folder), scan.error().message());
    } else {
        std::vector<WatchedFile> files;
        files.reserve(scan->size());
        for (const auto& f : *scan) {
            // The full path is recorded, not the bare name, and the time is cast to signed just as
            // seen_unchanged_check does, so the two sides compare alike.
            files.push_back({path_text(*folder / f.name), f.size, static_cast<std::int64_t>(f.modified)});
        }
        if (auto written = env.store->record_watch_baseline(files); !written) {
            notices_log()->error("cartella sorvegliata, base: {}", written.error().display());
        }
    }

    auto shared = companion_env(env.states);
    std::shared_ptr<Store> store = env.store;
    watcher::WatcherCallbacks callbacks;
    // Owns a share of the store, so the archive stays alive as long as the callback does.
    callbacks.check_file = [store](const std::filesystem::path& p, std::uint64_t size, std::uint64_t mtime) {
        return seen_unchanged_check(*store, p, size, mtime);
    };
    Notices* queue = &notices;
    callbacks.deliver_files = [queue, shared](std::vector<std::filesystem::path> paths) {
        add_arrived_paths(*queue, paths, shared ? shared->clocks.steady_now() : std::chrono::steady_clock::now());
    };
    // Worked out now and captured by value, since the callback can run long after this function's
    // locals are gone.
    const std::string name = display_name(*folder);
    callbacks.report_error = [shared, name](std::error_code ec) {
        if (shared) report_unreadable_folder(*shared, name, ec);
    };
    watcher::WatchSettings settings{*folder, extensions, env.watch_period};
    auto started = watcher::start_folder_watcher(std::move(settings), std::move(callbacks));
    if (!started) {
        notices_log()->warn("cartella sorvegliata: thread non avviato: {}", started.error().message());
        return;
    }
    // Only now: the baseline is recorded and the thread runs, so a file
    // written after this line is new to the watch.
    notices_log()->info("sorveglio {} ({})", path_text(*folder), fmt::join(watch.extensions, ", "));
    std::optional<watcher::WatcherHandle> found;
    {
        // Two starts may both find the slot empty at the top. If one stores watcher A and the
        // other then stores B, the second gets A back from the exchange and stops it, so only B
        // goes on running.
        std::lock_guard lock(notices.watcher_mutex);
        found = std::exchange(notices.watcher, std::move(*started));
    }
    // A concurrent start left its watcher there meanwhile.
    if (found) watcher::stop_folder_watcher(std::move(*found));
}

watcher::FileCheck seen_unchanged_check(Store& store, const std::filesystem::path& path, std::uint64_t size,
                                        std::uint64_t mtime) {
    const auto seen = store.watch_seen_unchanged(path_text(path), size, static_cast<std::int64_t>(mtime));
    if (!seen) {
        notices_log()->warn("cartella sorvegliata, {}: {}: riprovo al giro dopo", path_text(path), seen.error().display());
        // A failed lookup is neither Known nor New: Known could hide a new file, and New could
        // offer one already dealt with.
        return watcher::FileCheck::Retry;
    }
    return *seen ? watcher::FileCheck::Known : watcher::FileCheck::New;
}

void report_unreadable_folder(CompanionEnv& env, const std::string& folder_name, std::error_code error) {
    notices_log()->warn("cartella sorvegliata: {}", error.message());
    // Comparing with std::errc goes by the general meaning of the error, so the platform's own
    // code for a missing folder matches too. Whatever is not one of these two gets the general
    // reason.
    const BiText& reason = error == std::errc::no_such_file_or_directory ? kGone
                           : error == std::errc::permission_denied        ? kNotAllowed
                                                                          : kCannotRead;
    env.pet.sound(pet::PetSound::error);
    env.pet.say(fill(kUnreadable.pick(), {folder_name, reason.pick()}), pet::BubbleMood::error, 8000);
}

std::expected<void, std::string> save_never_ask_choice(CompanionEnv& env) {
    if (env.settings) {
        auto saved = env.settings->update(kNeverWhat.pick(), [](Config& c) { c.watch.enabled = false; });
        // Returning here leaves the running watch as it was, so a choice that was not saved does
        // not look as if it had been.
        if (!saved) return std::unexpected(saved.error().message);
    }
    // The restart reads the settings again, finds the watch disabled and returns after stopping
    // the watcher. It also drops the arrivals still queued.
    start_folder_watch(env);
    return {};
}

}  // namespace norvik::companions
