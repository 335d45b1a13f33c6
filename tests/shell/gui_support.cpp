/*
 * Builds the shell a GUI test runs against and lets the test wait on it without blocking the GLib
 * main loop. The waits for pages, scripts and child programs all end in pump_until, which turns
 * the loop on the test's own thread. SetUp prepares the environment, runtime and command table,
 * then make_shell wires page calls and drops to them. Scripts go out through try_eval, which eval,
 * wait_in_page and page_call build on. Answers that can outlive their wait land in shared state,
 * not in the caller's frame.
 */
#include "shell/gui_support.h"

#include <cstdlib>
#include <memory>

#include <glib.h>
#include <gtk/gtk.h>

#include "core/log.h"
#include "platform/log_file.h"
#include "shell/embedded_assets.h"
#include "support/child_process.h"
#include "support/test_env.h"
#include "support/time_scale.h"

namespace norvik::test {

// With several matches the last one listed wins. Untitled windows are skipped, and freeing the
// list leaves the windows themselves alone.
GtkWindow* shown_window_titled(const std::string& title) {
    GList* all = gtk_window_list_toplevels();
    GtkWindow* found = nullptr;
    for (GList* l = all; l; l = l->next) {
        auto* w = GTK_WINDOW(l->data);
        const char* t = gtk_window_get_title(w);
        if (t && title == t && gtk_widget_get_visible(GTK_WIDGET(w))) found = w;
    }
    g_list_free(all);
    return found;
}
using namespace std::chrono_literals;

// The predicate is tested before the clock, so a condition that already holds succeeds even with a
// zero timeout. It may itself pump, as wait_in_page's does, and one slow call can then run past
// the deadline.
bool pump_until(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + scaled(timeout);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        // A blocking iteration could sleep past the deadline, or miss a condition that changes
        // without a main loop event. So it polls, resting 2 ms when nothing was ready.
        if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(2000);
    }
    return true;
}

void pump_for(std::chrono::milliseconds time) {
    pump_until([] { return false; }, time);
}

int run_pumping(const std::vector<std::string>& argv, std::string* output) {
    // These pointers borrow from argv, which must hold at least the program's name and stay
    // unchanged until the spawn.
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    GPid pid{};
    gint out_fd = -1;
    GError* error = nullptr;
    // The child watch below needs an unreaped child, hence DO_NOT_REAP_CHILD. Without an output
    // string no pipe is made, and out_fd stays -1.
    if (!g_spawn_async_with_pipes(nullptr, args.data(), nullptr,
                                  GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), nullptr, nullptr, &pid,
                                  nullptr, output ? &out_fd : nullptr, nullptr, &error)) {
        ADD_FAILURE() << argv[0] << ": " << error->message;
        g_error_free(error);
        return -1;
    }
    // Shared with the watch, which may still report after this gave up
    // waiting: it must not write into a frame that has returned.
    struct Exit {
        int status = -1;
        bool done = false;
    };
    auto exit = std::make_shared<Exit>();
    // The watch owns a heap copy of the shared pointer, which GLib deletes through the last
    // argument when the source goes away.
    g_child_watch_add_full(
        G_PRIORITY_DEFAULT, pid,
        [](GPid p, gint st, gpointer data) {
            auto& e = **static_cast<std::shared_ptr<Exit>*>(data);
            e.status = st;
            e.done = true;
            g_spawn_close_pid(p);
        },
        new std::shared_ptr<Exit>(exit), [](gpointer data) { delete static_cast<std::shared_ptr<Exit>*>(data); });
    pump_until([&] { return exit->done; }, 60s);
    const int status = exit->status;
    if (output && out_fd >= 0) {
        char buf[4096];
        for (ssize_t n; (n = ::read(out_fd, buf, sizeof buf)) > 0;) output->append(buf, n);
        ::close(out_fd);
    }
    // Zero stands for a normal exit with code 0. Otherwise the raw wait status comes back, where
    // exit code 1 reads as 256, or -1 if the wait timed out.
    return g_spawn_check_wait_status(status, nullptr) ? 0 : status;
}

std::string program_path(const char* name) {
    gchar* found = g_find_program_in_path(name);
    std::string path = found ? found : name;
    g_free(found);
    return path;
}

std::unique_ptr<ChildProcess> start_own_display() {
    // Xvfb picks a free display number and writes it on standard error.
    auto server = std::make_unique<ChildProcess>(std::vector<std::string>{
        program_path("Xvfb"), "-displayfd", "2", "-screen", "0", "1280x800x24", "-nolisten", "tcp"});
    std::string number;
    // Each try rescans the whole text and takes only finished lines made of digits. Given
    // "warning", "99" and a still unterminated "10", the number is 99, so a half-written one is
    // never used.
    const bool named = wait_until([&] {
        const std::string err = server->stderr_text();
        for (std::size_t start = 0, end; (end = err.find('\n', start)) != std::string::npos; start = end + 1) {
            const std::string line = err.substr(start, end - start);
            if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos) number = line;
        }
        return !number.empty();
    }, 30s);
    if (!named) {
        ADD_FAILURE() << server->stderr_text();
        return nullptr;
    }
    ::setenv("CTEST_RESOURCE_GROUP_0_DISPLAYS", ("id:" + number + ",slots:1").c_str(), 1);
    return server;
}

void ShellFixture::SetUp() {
    ::setenv("DISPLAY", test_display().c_str(), 1);
    ::setenv("GDK_BACKEND", "x11", 1);
    tmp = std::make_unique<TempDir>("norvik-shell-gui");
    (void)log::init_logging(tmp->path() / "logs", platform::open_log_file);
    // The command table takes the runtime by reference, so the runtime comes first.
    runtime = std::make_unique<Runtime>(1, 1);
    table = std::make_unique<commands::CommandTable>(*runtime, states);
    accepted = std::make_shared<AcceptedPaths>();
    config = shell::build_app_context(shell::test_assets());
    make_shell({});
}

void ShellFixture::make_shell(std::optional<std::chrono::milliseconds> later_pages_wait) {
    // The old shell goes before its successor is created. If creation fails, the assertion leaves
    // only this function and `shell` stays null.
    shell.reset();
    shell::ShellOptions options;
    if (later_pages_wait) options.later_pages_wait = *later_pages_wait;
    // Read only here: a test that sets it after SetUp must call make_shell again. The hooks below
    // read invoke_throws and stand_in at each call, so those take effect at once.
    if (typing_catch_longest) options.typing_catch_longest = *typing_catch_longest;
    options.config = &config;
    options.web_data = shell::web_data_folders(tmp->path() / "data");
    options.invoke = [this](commands::PageCall&& call) {
        if (invoke_throws) throw std::runtime_error("a fault in a command");
        if (stand_in) {
            if (auto answer = stand_in(call)) {
                call.responder.settle(std::move(*answer));
                return true;
            }
        }
        return table->dispatch(std::move(call));
    };
    options.on_drop = [this](const std::string&, const std::vector<std::filesystem::path>& paths) {
        accepted->accept(paths);
        return accepted->page_texts(paths);
    };
    auto created = shell::Shell::create(std::move(options));
    ASSERT_TRUE(created) << created.error();
    shell = std::move(*created);
}

void ShellFixture::TearDown() {
    // The shell's hooks reach into this fixture and its command table, so it goes first, then the
    // runtime; the last pumping runs what they left on the main loop.
    shell.reset();
    if (runtime) runtime->shutdown();
    pump_for(50ms);
}

shell::WindowDecl ShellFixture::decl_for(const std::string& label, const std::string& page) const {
    // Copies each declaration, so changing the page leaves the shared config as it was.
    for (auto decl : config.windows) {
        if (decl.label == label) {
            decl.page = page;
            return decl;
        }
    }
    shell::WindowDecl decl;
    decl.label = label;
    decl.page = page;
    decl.title = "Norvik – " + label;
    decl.visible = false;
    return decl;
}

void ShellFixture::open_test_page(const std::string& label, const std::string& page) {
    ASSERT_TRUE(shell->open_window(decl_for(label, page)));
    ASSERT_TRUE(wait_in_page(label, "return window.shellTestReady === true;"))
        << "page " << page << " in " << label << " never became ready";
}

bool ShellFixture::wait_in_page(const std::string& label, const std::string& condition,
                                std::chrono::milliseconds timeout) {
    return pump_until(
        [&] {
            auto r = try_eval(label, condition);
            // A script error or timeout counts as "not yet", and so does a value that is merely
            // truthy, such as 1.
            return r && r->is_boolean() && r->get<bool>();
        },
        timeout);
}

shell::ScriptResult ShellFixture::try_eval(const std::string& label, const std::string& body,
                                           const std::map<std::string, std::string>& args) {
    // Shared with the answer, which may come after this gave up waiting: a
    // late answer must not write into a frame that has returned.
    auto result = std::make_shared<std::optional<shell::ScriptResult>>();
    shell->call_page_function(label, body, args, [result](shell::ScriptResult r) { *result = std::move(r); });
    if (!pump_until([&] { return result->has_value(); }, 20s)) return std::unexpected(std::string("timeout"));
    return std::move(**result);
}

nlohmann::json ShellFixture::eval(const std::string& label, const std::string& body,
                                  const std::map<std::string, std::string>& args) {
    auto r = try_eval(label, body, args);
    if (!r) {
        ADD_FAILURE() << "script failed: " << r.error() << "\n" << body;
        // Becomes JSON null, so the test goes on after the recorded failure.
        return nullptr;
    }
    return *r;
}

nlohmann::json ShellFixture::page_call(const std::string& label, const std::string& name,
                                       const nlohmann::json& args) {
    // Script arguments are strings, so the JSON travels as text and is parsed in the page, with no
    // quoting into the script body.
    return eval(label, "return await window.shellTest.call(name, JSON.parse(args));",
                {{"name", name}, {"args", args.dump()}});
}

}  // namespace norvik::test
