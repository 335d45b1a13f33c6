/*
 * Runs the start as one coroutine that reaches the other subsystems through the callables in
 * StartupServices. Window work goes through on_main, blocking work through the runtime's pool, and
 * the pauses between notices through wait. A wait cut short by the exit returns false, which each
 * helper passes up until startup_task() returns without its later steps. The helpers take the
 * services by reference, so these have to live in the frame of startup_task().
 */
#include "app/startup/startup_task.h"

#include <exception>

#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "app/startup.h"
#include "core/demo_root.h"
#include "core/language.h"
#include "core/log.h"
#include "core/runtime.h"
#include "core/stop_signal.h"
#include "core/text_util.h"
#include "core/unicode_text.h"

namespace norvik::app {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
namespace {

constexpr BiText kConfigDamaged{
    "Il mio config.json è rovinato: uso le impostazioni di base. L'originale lo tengo da parte in {}.",
    "My config.json is damaged: I'm using the basic settings. I'm keeping the original aside in {}."};
constexpr BiText kDemoGreeting{
    "Modalità demo: qui è tutto finto, nessun tuo documento. Trascinami quelli nella cartella «{}».",
    "Demo mode: everything here is made up, none of your documents. Drag me the ones in the \"{}\" folder."};
// Used both as the lifetime of a bubble and as the pause before the demo notice.
constexpr std::uint64_t kNoticeMs = 8000;

// A final path component as text; invalid bytes become U+FFFD.
std::string shown_name(const fs::path& p) { return utf8_lossy(p.filename().string()); }

// Runs a blocking step on the pool and waits; an abnormal end is logged with
// the step's prefix and the start goes on.
asio::awaitable<void> blocking_step(Runtime& runtime, const std::function<void()>& step, std::string_view prefix) {
    // Named, not a temporary in the co_await: GCC 12 destroys such
    // temporaries twice.
    auto job = [step] { return run_catching(step); };
    // run_catching() turns an exception into text on the pool thread; an empty result means the
    // step ended normally.
    const auto failure = co_await runtime.run_blocking(std::move(job));
    if (failure) log::get("norvik_lib")->error("{}: {}", prefix, *failure);
}

// Neither failure stops the start: both are logged and the task goes on without the window.
// Touches windows, so startup_task() passes it to on_main.
void show_pet(StartupServices& s) {
    if (auto ok = s.make_bubble_click_through(); !ok) {
        log::get("norvik_lib")->warn("fumetto non click-through: {}", ok.error());
    }
    if (!s.size_place_and_show_pet(s.pet_size_factor())) {
        log::get("norvik_lib::pet_state")->error("finestra della zirla mancante");
    }
}

asio::awaitable<bool> tell_damaged_settings(StartupServices& s) {
    if (!co_await s.wait(1s)) co_return false;
    s.pet_play_for(pet::PetAnim::confused, 4000);
    // Stands in when the lookup fails or its path has no file name, so the message still names a
    // file.
    std::string name = "config.json.bak";
    if (const auto backup = s.config_backup_path(); backup && !backup->filename().empty()) name = shown_name(*backup);
    s.pet_sound(pet::PetSound::error);
    s.pet_say(fill(kConfigDamaged.pick(), {name}), pet::BubbleMood::error, kNoticeMs);
    co_return true;
}

asio::awaitable<bool> greet_demo(StartupServices& s, Runtime& runtime, const fs::path& root) {
    const fs::path drop = root / BiText{"Da riordinare", "To tidy up"}.pick_folder();
    if (!co_await s.wait(2s)) co_return false;
    // Said before the reveal is awaited, so a slow file manager does not hold the greeting back.
    s.pet_notify(demo_greeting(drop), pet::BubbleMood::info, kNoticeMs);
    // Holds its own copies of the callable and the path, so the job on the pool does not read the
    // services.
    auto job = [reveal = s.reveal_in_file_manager, drop] {
        try {
            return reveal(drop);
        } catch (...) {
            // An abnormal end of the blocking step is ignored.
            return std::expected<void, std::string>{};
        }
    };
    // An exception has already become a success value here; only an error that reveal returned
    // leads to the second bubble.
    const auto shown = co_await runtime.run_blocking(std::move(job));
    if (!shown) {
        log::get("norvik_lib")->warn("demo: cartella dei documenti non mostrata: {}", shown.error());
        // Neither shown nor opened: a name alone leaves the user searching for
        // a folder deep in the runtime folder.
        s.pet_notify(demo_greeting_with_path(drop), pet::BubbleMood::info, kNoticeMs);
    }
    co_return true;
}

// Steps 4 to 7: the notices with their delays, which add up.
asio::awaitable<bool> tell_notices(StartupServices& s, Runtime& runtime, const StartupTaskInputs& in) {
    // False only when the exit cut the wait short; the remaining notices are then dropped.
    if (in.config_damaged && !co_await tell_damaged_settings(s)) co_return false;
    if (in.archive_notice) {
        // Nine seconds let the 8 s bubble about the settings run out first. With both notices the
        // archive error comes about 10 s in (1 + 9), alone after 1 s.
        if (!co_await s.wait(in.config_damaged ? 9s : 1s)) co_return false;
        s.pet_sound(pet::PetSound::error);
        s.pet_say(*in.archive_notice, pet::BubbleMood::error, kNoticeMs);
    }
    if (in.model_notice) {
        // Counted from the previous notice: with only an archive notice before it, this one is
        // said at about 3 s (1 + 2).
        if (!co_await s.wait(2s)) co_return false;
        s.pet_notify(*in.model_notice, pet::BubbleMood::info, kNoticeMs);
    }
    // Without a demo root the demo notice is not said either, even if the inputs carry one.
    if (const auto root = s.demo_documents_root()) {
        if (!co_await greet_demo(s, runtime, *root)) co_return false;
        if (in.demo_notice) {
            // Starts after the reveal has returned, so a second greeting with the full path also
            // gets its 8 s.
            if (!co_await s.wait(std::chrono::milliseconds(kNoticeMs))) co_return false;
            s.pet_notify(*in.demo_notice, pet::BubbleMood::info, kNoticeMs);
        }
    }
    co_return true;
}

}  // namespace

std::string demo_greeting(const fs::path& drop_folder) {
    return fill(kDemoGreeting.pick(), {shown_name(drop_folder)});
}

std::string demo_greeting_with_path(const fs::path& drop_folder) {
    return fill(kDemoGreeting.pick(), {utf8_lossy(drop_folder.string())});
}

StartupServices default_startup_services(Runtime& runtime, StopSignal& exit) {
    StartupServices s;
    const auto pet_log = [](std::string_view what) {
        log::get("norvik_lib::pet_state")->debug("voce della zirla non collegata: {}", what);
    };
    s.on_main = [](std::function<void()> fn) -> asio::awaitable<void> {
        fn();
        co_return;
    };
    s.make_bubble_click_through = [] { return std::expected<void, std::string>{}; };
    // False makes show_pet() log a missing window as long as no pet is wired in.
    s.size_place_and_show_pet = [](double) { return false; };
    s.pet_size_factor = [] { return 1.0; };
    s.start_pet_engine = [] {};
    s.pet_play_for = [pet_log](pet::PetAnim a, std::uint64_t) { pet_log(pet::anim_name(a)); };
    s.pet_sound = [pet_log](pet::PetSound) { pet_log("suono"); };
    s.pet_say = [pet_log](const std::string& text, pet::BubbleMood, std::uint64_t) { pet_log(text); };
    // Copies the function as it is now; replacing pet_say later leaves pet_notify unchanged, so
    // both have to be wired.
    s.pet_notify = s.pet_say;
    // The error sends tell_damaged_settings() to its fixed backup name.
    s.config_backup_path = [] { return std::expected<fs::path, std::string>(std::unexpected(std::string("-"))); };
    s.reveal_in_file_manager = [](const fs::path&) { return std::expected<void, std::string>{}; };
    s.first_run_check = [] {};
    s.repair_autostart = [] {};
    s.register_chat_shortcut = [] {};
    s.refresh_undo_item = [] {};
    s.start_folder_watch = [] {};
    s.demo_documents_root = [] { return norvik::demo_documents_root(); };
    // Keeps a reference to exit, which therefore has to outlive the services.
    s.wait = [&exit](std::chrono::milliseconds d) -> asio::awaitable<bool> {
        using namespace asio::experimental::awaitable_operators;
        asio::steady_timer timer(co_await asio::this_coro::executor, d);
        // The first of the two to finish cancels the other; index 0 is the timer, 1 the exit.
        const auto r = co_await (timer.async_wait(asio::use_awaitable) || exit.wait());
        // An exit requested just as the timer ran out still counts as an early end.
        co_return r.index() == 0 && !exit.requested();
    };
    s.upkeep = quiet_upkeep_services();
    s.make_ticks = [&runtime] { return make_boot_clock_ticks(runtime.executor()); };
    return s;
}

// Takes the services by value: they stay in the coroutine's frame, where the lambdas and helpers
// below refer to them across suspensions.
asio::awaitable<void> startup_task(StartupServices s, StartupTaskInputs inputs, Runtime& runtime, StopSignal& exit) {
    // 1-3: the bubble lets clicks through, the pet shows, its engine starts.
    const auto lg = log::get("norvik_lib");
    lg->debug("avvio: la zirla si mostra");
    // May refer to s because the task stays suspended until on_main has run the function.
    std::function<void()> pet_shown = [&s] { show_pet(s); };
    co_await s.on_main(std::move(pet_shown));
    // Logged once the window step is over, also when show_pet() found no window.
    lg->info("avvio: zirla mostrata a {} ms", start_stamp());
    std::function<void()> engine_started = [&s] { s.start_pet_engine(); };
    co_await s.on_main(std::move(engine_started));
    lg->debug("avvio: motore della zirla avviato");
    // With nothing to tell, tell_notices() returns true without a pause, so an ordinary start goes
    // straight on.
    if (exit.requested() || !co_await tell_notices(s, runtime, inputs)) co_return;
    // 8: not awaited; it may open its window while the next steps run.
    s.first_run_check();
    // 9, 10: one after the other on the blocking pool, never overlapping.
    co_await blocking_step(runtime, s.repair_autostart, "avvio con il sistema");
    co_await blocking_step(runtime, s.register_chat_shortcut, "scorciatoia");
    s.refresh_undo_item();
    co_await blocking_step(runtime, s.start_folder_watch, "cartella sorvegliata");
    // The pool steps are not interrupted: an exit requested while they run takes effect here,
    // after the last one.
    if (exit.requested()) co_return;
    lg->debug("avvio: passi finiti, comincia la manutenzione periodica");
    // Created only now, so the time spent on the notices and steps above does not pile up as
    // ticks. This local pointer keeps the source alive while the upkeep uses it by reference.
    auto ticks = s.make_ticks();
    co_await periodic_upkeep(std::move(s.upkeep), *ticks, runtime, exit);
}

}  // namespace norvik::app
