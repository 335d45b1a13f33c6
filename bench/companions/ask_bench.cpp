// The question window on a real display (not a test): from `ask_question`
// to its card painted in ask.html, beside the same window opened the same
// way (same declaration, same page, no question) until its page has painted.
// Both are polled from the main loop the same way; the order alternates.
//
//   DISPLAY=:77 build/bench/companions/ask_bench [iterations]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <glib.h>

#include "commands/dispatcher.h"
#include "companions/ask/ask_layout.h"
#include "companions/ask/ask_state.h"
#include "companions/ask/shell_ask_windows.h"
#include "companions/companion_command_table.h"
#include "core/language.h"
#include "shell/app_config.h"
#include "shell/embedded_assets.h"
#include "shell/engine_defaults.h"
#include "shell/shell.h"

namespace {
using namespace norvik;
using Clock = std::chrono::steady_clock;

// Drives the default GLib main context from the calling thread without blocking, sleeping 200 µs
// whenever nothing was ready to dispatch. The predicate is tested before the clock, so a condition
// that already holds returns true even with a zero timeout. One long callback can overrun the
// deadline, which is looked at only between iterations.
bool pump_until(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (!pred()) {
        if (Clock::now() > deadline) return false;
        if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(200);
    }
    return true;
}

// Polls the `ask` page until it shows what `condition` looks for and has
// painted a frame since; false when the time is up. One call at a time, its
// answer kept apart so a late one lands nowhere it could harm.
bool wait_painted(shell::Shell& sh, const std::string& condition, std::chrono::seconds timeout) {
    // `condition` is pasted in as a JavaScript expression and judged by truthiness, so an element
    // found by querySelector counts as true. Animation-frame callbacks run before their frame is
    // painted; the second, nested one runs a frame later, when the frame holding the content has
    // had its turn.
    const std::string body = "if (!(" + condition +
                             ")) return false;"
                             "await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));"
                             "return true;";
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
        // The question's window is opened from a coroutine and may not exist yet, so the loop
        // keeps the main context turning until the window appears instead of calling into a
        // missing page.
        if (!sh.has_window("ask")) {
            if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(200);
            continue;
        }
        auto result = std::make_shared<std::optional<shell::ScriptResult>>();
        sh.call_page_function("ask", body, {}, [result](shell::ScriptResult x) { *result = std::move(x); });
        while (!result->has_value() && Clock::now() < deadline) {
            if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(200);
        }
        // Three layers have to agree: the callback has run, the script gave a value and not an
        // error, and that value is the boolean true. Anything else counts as "not yet" and the
        // page is asked again until the deadline.
        if (result->has_value() && **result && (**result)->is_boolean() && (**result)->get<bool>()) return true;
    }
    return false;
}

// Takes the samples by value, so sorting leaves the caller's order alone. The rank is cut down,
// not interpolated: with 40 samples p50 reads index 19 (19.5) and p99 index 38 (38.61), the second
// largest. The vector must not be empty, since size() - 1 would wrap.
double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

}  // namespace

int main(int argc, char** argv) {
    // Exit code 2 means that the benchmark could not be set up; 1, further down, means that a
    // measured step failed.
    if (!shell::display_configured()) {
        std::fprintf(stderr, "ask_bench: no DISPLAY\n");
        return 2;
    }
    // The program's engine variables, so that the figures are the program's.
    shell::set_engine_defaults();
    // At least two rounds, so that each order of the pair runs once. Text that is not a number
    // reads as 0 and becomes 2 as well.
    const int iterations = argc > 1 ? std::max(2, std::atoi(argv[1])) : 40;
    set_ui_language(Language::it);
    Runtime runtime(2, 1);
    ManagedStates states;
    commands::CommandTable table(runtime, states);
    companions::register_companion_commands(table);
    auto config = shell::build_app_context(shell::program_assets());
    shell::ShellOptions options;
    options.config = &config;
    options.web_data = shell::web_data_folders(std::filesystem::temp_directory_path() / "norvik-ask-bench");
    // The shell is handed a reference to `table` here and the address of `config` above. Both are
    // declared before `created` and so are destroyed after it; keep that order.
    options.invoke = [&](commands::PageCall&& call) { return table.dispatch(std::move(call)); };
    auto created = shell::Shell::create(std::move(options));
    if (!created) {
        std::fprintf(stderr, "ask_bench: %s\n", created.error().c_str());
        return 2;
    }
    auto& sh = **created;
    sh.create_declared_windows();

    auto state = std::make_shared<companions::AskState>(runtime.executor());
    state->set_windows(companions::shell_ask_windows(sh));
    states.manage(state);
    auto env = std::make_shared<companions::CompanionEnv>(runtime, states);
    const companions::PetWindowRect pet{{900, 500, 120, 150}, 1.0};
    // The question path and the blank request below get the same fixed pet rectangle, so neither
    // side's placement depends on a real pet window.
    env->pet.window_rect = [pet] { return std::optional(pet); };
    states.manage(env);

    const std::string text = "È arrivato Fattura 2026-03.pdf nei Download: lo riordino?";
    const std::vector<companions::AskAction> actions{{"yes", "Riordina"}, {"no", "No, grazie"},
                                                     {"never", "Non chiedere più"}};
    companions::AskWindowRequest blank_request;
    // Computed from the very text and actions the question shows, so the blank window is asked for
    // at the height that content needs.
    blank_request.height = companions::ask_window_height(text, actions);
    blank_request.pet = pet;

    std::vector<double> ours, blank;
    // The clock starts before the coroutine is spawned, so the hand-over to the runtime is part of
    // the figure. This thread must not block on the future: the coroutine ends only after the
    // answer, and the window needs this thread's main loop to appear.
    auto time_ours = [&] {
        const auto t0 = Clock::now();
        auto answer = asio::co_spawn(runtime.io(), companions::ask_question(states, text, actions), asio::use_future);
        if (!wait_painted(sh, "document.querySelector('#app .card button')", std::chrono::seconds(30))) {
            std::fprintf(stderr, "ask_bench: the card never showed\n");
            std::exit(1);
        }
        // Taken before the question is answered, so answering and closing stay out of the sample.
        ours.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        // The pending question is looked up for its id, and "yes" is the id of the first action
        // above. Without an answer the coroutine would go on waiting.
        const auto q = companions::get_pending_ask(states);
        if (!q || !companions::answer_ask(states, q->id, "yes")) std::exit(1);
        // A zero wait only peeks at the future, which lets the main loop run meanwhile. The next
        // wait is for the window itself, since the following opening uses the same "ask" label and
        // an old card would satisfy its condition at once.
        pump_until([&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                   std::chrono::seconds(30));
        pump_until([&] { return !sh.has_window("ask"); }, std::chrono::seconds(30));
    };
    auto time_blank = [&] {
        const auto t0 = Clock::now();
        if (!sh.open_window(companions::ask_window_decl(blank_request))) std::exit(1);
        // No question is pending, so there is no card to look for; a fully loaded document stands
        // in for it, followed by the same two frames.
        if (!wait_painted(sh, "document.readyState === 'complete'", std::chrono::seconds(30))) {
            std::fprintf(stderr, "ask_bench: the blank window never painted\n");
            std::exit(1);
        }
        blank.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        sh.close_window("ask");
    };
    for (int i = 0; i < iterations; ++i) {
        // Even rounds time the question first, odd rounds the blank window: with 40 rounds, 20 of
        // each order.
        if (i % 2 == 0) {
            time_ours();
            time_blank();
        } else {
            time_blank();
            time_ours();
        }
        // A person meets questions seconds apart; the shell readies the next
        // window's web process meanwhile.
        pump_until([] { return false; }, std::chrono::milliseconds(1000));
    }
    std::printf("question window, %d of each, 1 s apart\n", iterations);
    std::printf("  %-42s p50 %7.1f ms  p99 %7.1f ms\n", "ask_question to its card painted", percentile(ours, .5),
                percentile(ours, .99));
    std::printf("  %-42s p50 %7.1f ms  p99 %7.1f ms\n", "standard: the same window, blank, painted",
                percentile(blank, .5), percentile(blank, .99));
    // Ratios of the two percentiles, not percentiles of per-round ratios; above 1 the question
    // window is the slower one.
    std::printf("  ratio p50 %.2fx  p99 %.2fx\n", percentile(ours, .5) / percentile(blank, .5),
                percentile(ours, .99) / percentile(blank, .99));
    // Stopped while the shell, states and environment still exist, as locals go only on return.
    runtime.shutdown();
    return 0;
}
