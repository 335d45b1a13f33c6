#include "platform/message_box.h"

#include <csignal>
#include <cstdio>

#include <glib-unix.h>
#include <gtk/gtk.h>

#include "platform/display.h"
#include "platform/termination_requests.h"

namespace norvik::platform {
namespace {

constexpr int kBoxEndingSignals[] = {SIGTERM, SIGINT, SIGHUP};

gboolean end_box_on_request(gpointer dialog) {
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
    return G_SOURCE_CONTINUE;
}

}  // namespace

void show_message_box(const std::string& title, const std::string& text) {
    std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
    std::fflush(stderr);
    // Without a display the line above is all there is: nothing waits.
    if (!open_display()) return;
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK,
                                               "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
    // The box's own loop hears the requests to end; one kept before these
    // watches began (the start's own keeping of them) ends it before it shows.
    guint watches[std::size(kBoxEndingSignals)];
    for (std::size_t i = 0; i < std::size(kBoxEndingSignals); ++i) {
        watches[i] = g_unix_signal_add(kBoxEndingSignals[i], end_box_on_request, dialog);
    }
    if (!held_termination_request()) {
        gtk_window_present(GTK_WINDOW(dialog));
        gtk_dialog_run(GTK_DIALOG(dialog));
    }
    for (const guint watch : watches) g_source_remove(watch);
    gtk_widget_destroy(dialog);
    while (gtk_events_pending()) gtk_main_iteration();
}

}  // namespace norvik::platform
