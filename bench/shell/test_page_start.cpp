// The shell alone, started as a program: it opens one window shaped like the
// pet's (transparent, undecorated, on top) with the shell's plain test page,
// shows it, and runs until SIGTERM. bench/pet/first_frame_bench times its
// start to the page's first drawn frame beside the real program's start to
// the pet's first frame.
//
//   DISPLAY=:77 build/bench/shell/shell_test_page_start <web data folder>
#include <cstdio>
#include <filesystem>

#include <glib-unix.h>
#include <glib.h>

#include "commands/dispatcher.h"
#include "shell/embedded_assets.h"
#include "shell/engine_defaults.h"
#include "shell/shell.h"

int main(int argc, char** argv) {
    using namespace norvik;
    if (argc != 2) {
        std::fprintf(stderr, "use: shell_test_page_start <web data folder>\n");
        return 2;
    }
    if (!shell::display_configured()) {
        std::fprintf(stderr, "shell_test_page_start: no DISPLAY\n");
        return 2;
    }
    // The same engine as the program's, so that the two starts compare.
    shell::set_engine_defaults();
    auto config = shell::build_app_context(shell::test_assets());
    shell::ShellOptions options;
    options.config = &config;
    options.web_data = shell::web_data_folders(std::filesystem::path(argv[1]));
    options.invoke = [](commands::PageCall&&) { return false; };
    auto created = shell::Shell::create(std::move(options));
    if (!created) {
        std::fprintf(stderr, "shell_test_page_start: %s\n", created.error().c_str());
        return 2;
    }
    auto& sh = **created;
    shell::WindowDecl decl = config.windows.front();  // the pet's window
    decl.page = "shelltest.html";
    decl.visible = true;
    if (auto opened = sh.open_window(decl); !opened) {
        std::fprintf(stderr, "shell_test_page_start: %s\n", opened.error().c_str());
        return 2;
    }
    sh.show_window(decl.label);

    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    g_unix_signal_add(SIGTERM, [](gpointer l) {
        g_main_loop_quit(static_cast<GMainLoop*>(l));
        return G_SOURCE_REMOVE;
    }, loop);
    g_main_loop_run(loop);
    g_main_loop_unref(loop);
    return 0;
}
