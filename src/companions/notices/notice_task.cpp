// The queue of arrivals and the notice that offers them.
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>

#include "companions/ask/ask_question.h"
#include "companions/loggers.h"
#include "companions/notices/names.h"
#include "core/shortened_name.h"
#include "companions/notices/notices.h"
#include "core/text_util.h"

namespace norvik::companions {
namespace {

using namespace std::chrono_literals;

// With the default wait of 3 s this gives up after about five minutes.
constexpr int kBusyAttempts = 100;

constexpr BiText kInWatched{"nella cartella sorvegliata", "in the watched folder"};
constexpr BiText kInDownloads{"nei Download", "in Downloads"};
// Placeholders are filled in order, name or count first and the place second, so both languages
// must keep that order.
constexpr BiText kOneArrived{"È arrivato {} {}: lo riordino?", "{} arrived {}: shall I tidy it up?"};
constexpr BiText kManyArrived{"Sono arrivati {} file {}: li riordino?", "{} files arrived {}: shall I tidy them up?"};
constexpr BiText kOneDrag{"È arrivato {} {}: se vuoi riordinarlo, trascinalo su di me.",
                          "{} arrived {}: if you want it tidied up, drag it onto me."};
constexpr BiText kManyDrag{"Sono arrivati {} file {}: se vuoi riordinarli, trascinali su di me.",
                           "{} files arrived {}: if you want them tidied up, drag them onto me."};
constexpr BiText kTidyUp{"Riordina", "Tidy up"};
constexpr BiText kNoThanks{"No, grazie", "No, thanks"};
constexpr BiText kNever{"Non chiedere più", "Don't ask again"};
constexpr BiText kStayedBusy{"Ero occupata e non sono riuscita a prendere i file arrivati: trascinameli quando vuoi.",
                             "I was busy and couldn't take the new files: drag them onto me whenever you like."};
constexpr BiText kNeverSaved{"Va bene, non guardo più quella cartella. Puoi riaccenderla dalle Impostazioni.",
                             "All right, I won't watch that folder anymore. You can turn it back on in Settings."};
constexpr BiText kNeverNotSaved{"{} Continuo a guardare quella cartella: puoi spegnerla dalle Impostazioni.",
                                "{} I'll keep watching that folder: you can turn it off in Settings."};
constexpr BiText kNeverFailed{"Non riesco a salvare la scelta di non chiedere più.",
                              "I can't save your choice not to be asked again."};

// Names the folder set in the settings, or Downloads when none is set, and falls back to a general
// phrase when neither is known.
std::string place_phrase(CompanionEnv& env) {
    const auto downloads = env.known_folder(platform::KnownFolder::downloads);
    std::optional<std::filesystem::path> folder = env.current_settings().watch.folder;
    if (!folder) folder = downloads;
    if (!folder) return std::string(kInWatched.pick());
    // The comparison is on the path's text and doesn't touch the disk, so a link that leads to
    // Downloads is shown under its own name.
    if (downloads && folder->lexically_normal() == downloads->lexically_normal()) return std::string(kInDownloads.pick());
    return fill("in {}", {shorten_middle(display_name(*folder), 40)});
}

// Runs `fn` on the blocking pool; false when the job itself failed.
template <class F>
asio::awaitable<bool> blocking(CompanionEnv& env, F fn) {
    // A named job: GCC 12 destroys a capturing lambda temporary twice inside
    // a co_await expression.
    auto job = [fn = std::move(fn)]() mutable -> std::string {
        // Exceptions become text on the pool thread, because an empty string is how the job
        // reports success.
        try {
            fn();
            return {};
        } catch (const std::exception& e) {
            // An empty what() must be replaced, or the failure would read as success.
            return e.what()[0] ? e.what() : "errore sconosciuto";
        } catch (...) {
            return "errore sconosciuto";
        }
    };
    // The caller stays suspended until the job ends, which is what lets jobs capture its locals by
    // reference.
    auto failure = co_await env.runtime.run_blocking(std::move(job));
    if (failure.empty()) co_return true;
    notices_log()->error("cartella sorvegliata: {}", failure);
    co_return false;
}

// Tells how the offer ended: accepted only when the tidy-up really started, asked when it was
// refused or stayed busy to the end.
asio::awaitable<WatchDecision> start_tidy_up(CompanionEnv& env, const std::vector<std::filesystem::path>& paths) {
    asio::steady_timer pause(co_await asio::this_coro::executor);
    for (int attempt = 1; attempt <= kBusyAttempts; ++attempt) {
        switch (env.tidy.begin_tidy_up(paths, true)) {
        case TidyStart::started: co_return WatchDecision::accepted;
        case TidyStart::refused: co_return WatchDecision::asked;
        // This break leaves only the switch; the loop goes on to the pause and another attempt.
        case TidyStart::busy: break;
        }
        pause.expires_after(env.busy_retry);
        co_await pause.async_wait(asio::use_awaitable);
    }
    notices_log()->warn("cartella sorvegliata: la zirla è rimasta occupata, riordino non partito");
    env.pet.say(std::string(kStayedBusy.pick()), pet::BubbleMood::info, 12000);
    co_return WatchDecision::asked;
}

}  // namespace

void add_arrived_paths(Notices& n, const std::vector<std::filesystem::path>& paths, SteadyTime now) {
    std::lock_guard lock(n.arrivals_mutex);
    for (const auto& p : paths) {
        // A path already waiting isn't queued twice, and the order of arrival is kept.
        if (std::find(n.arrived.begin(), n.arrived.end(), p) == n.arrived.end()) n.arrived.push_back(p);
    }
    // The first time stays put to measure how long the batch has waited, while the last one moves
    // and restarts the quiet period.
    if (!n.first_arrival) n.first_arrival = now;
    n.last_arrival = now;
}

std::optional<PendingTimes> pending_arrival_times(Notices& n) {
    // While a notice is under way new files still queue up, but nothing is reported as ready.
    if (n.busy.load()) return std::nullopt;
    std::lock_guard lock(n.arrivals_mutex);
    if (!n.first_arrival || !n.last_arrival) return std::nullopt;
    return PendingTimes{*n.first_arrival, *n.last_arrival};
}

std::vector<std::filesystem::path> take_pending_arrivals(Notices& n, std::size_t most) {
    std::vector<std::filesystem::path> taken;
    {
        std::lock_guard lock(n.arrivals_mutex);
        // With 25 waiting and `most` at 20, 20 leave and 5 stay. The times aren't reset, so the
        // rest keep their age and can be offered soon after this notice.
        if (n.arrived.size() > most) {
            taken.assign(n.arrived.begin(), n.arrived.begin() + static_cast<std::ptrdiff_t>(most));
            n.arrived.erase(n.arrived.begin(), n.arrived.begin() + static_cast<std::ptrdiff_t>(most));
        } else {
            taken = std::move(n.arrived);
            // A moved-from vector has no guaranteed content, so it is emptied explicitly.
            n.arrived.clear();
            n.first_arrival.reset();
            n.last_arrival.reset();
        }
    }
    // Set only when files are handed out, because the notice task that receives them is what
    // clears it. A caller that drops a non-empty result would block later notices.
    if (!taken.empty()) n.busy.store(true);
    return taken;
}

std::optional<std::vector<std::filesystem::path>> take_ready_arrivals(CompanionEnv& env) {
    Notices& n = notices_state(env);
    const auto times = pending_arrival_times(n);
    if (!times) return std::nullopt;
    const auto now = env.clocks.steady_now();
    using std::chrono::duration_cast, std::chrono::seconds;
    // Whole seconds are compared, so 4.9 s counts as 4 and isn't quiet yet.
    const bool quiet = duration_cast<seconds>(now - times->last) >= 5s;
    // Caps the wait, so files that keep arriving can't put off the notice forever.
    const bool old = duration_cast<seconds>(now - times->first) >= 30s;
    if (!quiet && !old) return std::nullopt;
    // Asked before anything is taken, so the files stay queued while the pet isn't free.
    if (!env.pet.free_for_notice()) return std::nullopt;
    auto taken = take_pending_arrivals(n, kMostPerNotice);
    if (taken.empty()) return std::nullopt;
    return taken;
}

asio::awaitable<void> watched_folder_notice_task(std::shared_ptr<CompanionEnv> env,
                                                 std::vector<std::filesystem::path> paths) {
    // Cleared however the task ends: done, failed, cancelled or dropped.
    struct ClearBusy {
        Notices& n;
        ~ClearBusy() { n.busy.store(false); }
    } clear{notices_state(*env)};
    // An error from the offer ends here with a log line and doesn't reach whoever started the
    // task.
    try {
        co_await offer_tidy_arrivals(env, std::move(paths));
    } catch (const std::exception& e) {
        notices_log()->error("cartella sorvegliata: {}", e.what());
    }
}

// Sorts the paths into those to offer and those to try again; the remaining ones are dropped. It
// reads the disk and the store, so it runs on the blocking pool.
Selection select_unseen_arrivals(Store& store, const std::vector<std::filesystem::path>& paths) {
    Selection out;
    for (const auto& p : paths) {
        std::error_code ec;
        const auto status = std::filesystem::status(p, ec);
        // Files that have vanished meanwhile, folders and special files are dropped without a
        // retry.
        if (ec || !std::filesystem::is_regular_file(status)) continue;
        const auto size = std::filesystem::file_size(p, ec);
        if (ec) continue;
        const auto written = std::filesystem::last_write_time(p, ec);
        if (ec) continue;
        // The file clock may count from another epoch than the system clock, so the time is
        // converted before being cut to seconds.
        const auto since = std::chrono::duration_cast<std::chrono::seconds>(
            std::filesystem::file_time_type::clock::to_sys(written).time_since_epoch());
        // Times before 1970 are stored as 0.
        const std::int64_t mtime = std::max<std::int64_t>(since.count(), 0);
        const auto text = path_text(p);
        const auto seen = store.watch_seen_unchanged(text, size, mtime);
        if (!seen) {
            notices_log()->warn("cartella sorvegliata, {}: {}: riprovo", text, seen.error().display());
            // A failed lookup doesn't tell whether the file is new, so it is queued again rather
            // than offered or lost.
            out.retry.push_back(p);
            continue;
        }
        if (*seen) continue;
        // Recorded before the question appears, so the file stays marked even if no answer ever
        // comes. A failed write is only logged and the file is still offered.
        if (auto marked = store.record_watch_decision(text, size, mtime, WatchDecision::asked); !marked) {
            notices_log()->warn("cartella sorvegliata: {}", marked.error().display());
        }
        out.offered.push_back({p, size, mtime});
    }
    return out;
}

// Replaces the provisional "asked" with the final decision. Each file is written on its own, so
// one failure doesn't stop the others.
void save_watch_decision(Store& store, const std::vector<ArrivedFile>& files, WatchDecision decision) {
    for (const auto& f : files) {
        if (auto r = store.record_watch_decision(path_text(f.path), f.size, f.mtime, decision); !r) {
            notices_log()->warn("cartella sorvegliata: {}", r.error().display());
        }
    }
}

asio::awaitable<void> offer_tidy_arrivals(std::shared_ptr<CompanionEnv> env, std::vector<std::filesystem::path> paths) {
    const std::shared_ptr<Store> store = env->store;
    // With the archive off there is nothing to check arrivals against, and no question is asked.
    if (!store) co_return;
    Selection selection;
    if (!co_await blocking(*env, [&] { selection = select_unseen_arrivals(*store, paths); })) co_return;
    // Queued with the current time, so these files wait through a new quiet period instead of
    // being retried at once.
    if (!selection.retry.empty()) add_arrived_paths(notices_state(*env), selection.retry, env->clocks.steady_now());
    const auto& offered = selection.offered;
    if (offered.empty()) co_return;

    const std::string place = place_phrase(*env);
    const std::size_t n = offered.size();
    const std::string count = std::to_string(n);
    const std::string name = n == 1 ? shorten_middle(display_name(offered.front().path), 60) : std::string();
    env->pet.play_for(pet::PetAnim::curious, 4000);
    const std::string text = n == 1 ? fill(kOneArrived.pick(), {name, place}) : fill(kManyArrived.pick(), {count, place});
    const std::vector<AskAction> actions{{"yes", std::string(kTidyUp.pick())},
                                         {"no", std::string(kNoThanks.pick())},
                                         {"never", std::string(kNever.pick())}};
    // Two layers to tell apart: an error means the question couldn't be asked, while an empty
    // optional means it was asked and got no answer.
    const AskOutcome answer = co_await ask_question(env->states, text, actions);
    if (!answer) {
        notices_log()->warn("cartella sorvegliata: {}", answer.error());
        // Without a question window the pet points to dragging instead; the files keep their
        // "asked" mark.
        env->pet.notify(n == 1 ? fill(kOneDrag.pick(), {name, place}) : fill(kManyDrag.pick(), {count, place}),
                        pet::BubbleMood::info, 12000);
        co_return;
    }
    const std::optional<std::string>& chosen = *answer;
    notices_log()->info("cartella sorvegliata: {} file, risposta {}", n, chosen ? *chosen : std::string("nessuna"));
    // Stands when the question ends without an answer.
    WatchDecision decision = WatchDecision::asked;
    if (chosen) {
        if (*chosen == "yes") {
            std::vector<std::filesystem::path> files;
            for (const auto& f : offered) files.push_back(f.path);
            decision = co_await start_tidy_up(*env, files);
        } else {
            // Both "no" and "never" decline these files; "never" has its further effect below.
            decision = WatchDecision::declined;
        }
    }
    // Saved after the tidy-up attempt, since only then is the decision known. The result is
    // ignored on purpose of order: a failed write is logged and "never" is still carried out.
    co_await blocking(*env, [&] { save_watch_decision(*store, offered, decision); });
    if (!chosen || *chosen != "never") co_return;

    std::expected<void, std::string> saved = std::unexpected(std::string(kNeverFailed.pick()));
    // A job that throws gets the general text, while an error returned by save_never_ask_choice
    // keeps its own message.
    if (!co_await blocking(*env, [&] { saved = save_never_ask_choice(*env); })) {
        saved = std::unexpected(std::string(kNeverFailed.pick()));
    }
    if (saved) {
        env->pet.notify(std::string(kNeverSaved.pick()), pet::BubbleMood::info, 7000);
    } else {
        // The error mood matters: under Do not disturb the confirmation above is dropped, but this
        // failure still reaches the user.
        env->pet.notify(fill(kNeverNotSaved.pick(), {saved.error()}), pet::BubbleMood::error, 7000);
    }
}

}  // namespace norvik::companions
