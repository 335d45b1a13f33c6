// What a user would use instead of the chat bar, as a program of its own: a
// plain WebKitGTK window with a text field, of the bar's size, made once and
// kept loaded, shown raised and focused on a press of Ctrl+Alt+W (grabbed by
// a connection of its own) and hidden on the next. No code of Norvik: only
// the toolkit and the engine with their defaults. Once its page has loaded
// it writes "pronta <X window id>" on its standard output; it runs until
// SIGTERM. bench_shortcut_chat times it beside the program's bar.
//
//   DISPLAY=:77 build/bench/desktop/bench_plain_webkit_bar
#include <cstdio>

#include <X11/keysym.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "gtk_until_terminated.h"
#include "x_key_grabber.h"

namespace {

constexpr int kWidth = 360;  // the chat bar's size
constexpr int kHeight = 56;

constexpr const char* kPage =
    "<!doctype html><style>body{margin:0;font:15px sans-serif}"
    "input{box-sizing:border-box;width:100%;height:56px;padding:0 16px;"
    "border:2px solid #c44b1c;border-radius:28px}</style>"
    "<input placeholder=\"Chiedi qualcosa\" autofocus>";

struct Toggle {
    GtkWidget* window;
    guint32 time;
};

}  // namespace

int main(int argc, char** argv) {
    if (!gtk_init_check(&argc, &argv)) return 2;
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "plain webkit");
    gtk_window_set_default_size(GTK_WINDOW(window), kWidth, kHeight);
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_window_move(GTK_WINDOW(window), 100, 100);
    GtkWidget* view = webkit_web_view_new();
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer top) {
                         if (event != WEBKIT_LOAD_FINISHED) return;
                         std::printf("pronta %lu\n", GDK_WINDOW_XID(gtk_widget_get_window(GTK_WIDGET(top))));
                         std::fflush(stdout);
                     }),
                     window);
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kPage, nullptr);
    gtk_widget_show(view);
    gtk_widget_realize(window);
    // The key comes on the grabber's thread; the window is shown or hidden
    // on the window loop.
    norvik::bench::KeyGrabber keys(gdk_display_get_name(gdk_display_get_default()), XK_w,
                                   [window](Display*, const XKeyEvent& key) {
                                       if (key.type != KeyPress) return;
                                       g_main_context_invoke_full(
                                           nullptr, G_PRIORITY_DEFAULT,
                                           +[](gpointer data) -> gboolean {
                                               auto* t = static_cast<Toggle*>(data);
                                               if (gtk_widget_get_visible(t->window)) gtk_widget_hide(t->window);
                                               else gtk_window_present_with_time(GTK_WINDOW(t->window), t->time);
                                               return G_SOURCE_REMOVE;
                                           },
                                           new Toggle{window, static_cast<guint32>(key.time)},
                                           +[](gpointer data) { delete static_cast<Toggle*>(data); });
                                   });
    norvik::bench::run_gtk_until_terminated();
    return 0;
}
