// The benchmarks' plain GTK programs run until the bench ends them with
// SIGTERM, leaving through gtk_main so their windows go the ordinary way.
#pragma once

#include <csignal>

#include <glib-unix.h>
#include <gtk/gtk.h>

namespace norvik::bench {

inline void run_gtk_until_terminated() {
    g_unix_signal_add(SIGTERM, +[](gpointer) -> gboolean {
        gtk_main_quit();
        return G_SOURCE_REMOVE;
    }, nullptr);
    gtk_main();
}

}  // namespace norvik::bench
