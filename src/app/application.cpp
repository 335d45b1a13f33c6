#include "app/application.h"

#include <csignal>
#include <cstdio>

#include <glib-unix.h>
#include <glib.h>

#include "app/fatal.h"
#include "app/setup_step.h"
#include "core/log.h"

namespace norvik::app {

int run_session_end_cleanup(int, char**) {
    // The portable clean-up journal is not kept by this build yet: nothing to apply.
    return 0;
}

int build_and_run(StartupContext ctx, const std::filesystem::path&, const std::optional<std::filesystem::path>&) {
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    // SIGTERM, SIGINT and SIGHUP end the event loop, so the exit runs in order.
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        g_unix_signal_add(sig, [](gpointer l) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(l));
            return G_SOURCE_CONTINUE;
        }, loop);
    }
    if (auto setup = setup_app(std::move(ctx)); !setup) {
        std::fprintf(stderr, "Norvik: %s\n", setup.error().c_str());
        g_main_loop_unref(loop);
        return 1;
    }
    g_main_loop_run(loop);
    g_main_loop_unref(loop);
    log::get("norvik_lib")->info("Norvik chiusa");
    log::flush();
    return 0;
}

}  // namespace norvik::app
