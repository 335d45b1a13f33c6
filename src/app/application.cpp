#include "app/application.h"

#include <csignal>
#include <cstdio>

#include <glib-unix.h>
#include <glib.h>

#include "app/fatal.h"
#include "app/orderly_exit.h"
#include "app/setup_step.h"
#include "core/log.h"

namespace norvik::app {

int run_session_end_cleanup(int, char**) {
    // The portable clean-up journal is not kept by this build yet: nothing to apply.
    return 0;
}

int build_and_run(StartupContext ctx, const std::filesystem::path& executable,
                  const std::optional<std::filesystem::path>&) {
    Runtime runtime;
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    // SIGTERM, SIGINT and SIGHUP end the event loop, so the exit runs in order.
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        g_unix_signal_add(sig, [](gpointer l) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(l));
            return G_SOURCE_CONTINUE;
        }, loop);
    }
    auto setup = setup_app({runtime, executable, [loop](int) { g_main_loop_quit(loop); }}, std::move(ctx));
    if (!setup) {
        std::fprintf(stderr, "Norvik: %s\n", setup.error().c_str());
        g_main_loop_unref(loop);
        return 1;
    }
    g_main_loop_run(loop);
    g_main_loop_unref(loop);
    orderly_exit(setup->state.get());
    return 0;
}

}  // namespace norvik::app
