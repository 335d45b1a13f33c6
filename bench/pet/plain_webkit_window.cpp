// A plain WebKitGTK window, independent of the program: no code of Norvik,
// only the toolkit and the engine with their own defaults, as any small
// program would use them. A window of the pet's size shows a page with the
// red square of the shell's plain test page, at the same place; it runs
// until SIGTERM. bench/pet/first_frame_bench times its start to that
// square's first frame beside the program's and the shell's.
//
//   DISPLAY=:77 build/bench/pet/plain_webkit_window
#include <csignal>

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace {

constexpr const char* kPage =
    "<!doctype html><html><head><meta charset=\"utf-8\"></head><body style=\"margin:0\">"
    "<div style=\"position:absolute;left:60px;top:80px;width:40px;height:40px;background:rgb(255,0,0)\"></div>"
    "</body></html>";

}  // namespace

int main(int argc, char** argv) {
    if (!gtk_init_check(&argc, &argv)) return 2;
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "plain WebKitGTK window");
    gtk_window_set_default_size(GTK_WINDOW(window), 160, 200);
    gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
    GtkWidget* view = webkit_web_view_new();
    gtk_widget_set_size_request(view, 160, 200);
    gtk_container_add(GTK_CONTAINER(window), view);
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kPage, nullptr);
    gtk_widget_show_all(window);
    g_unix_signal_add(SIGTERM, +[](gpointer) -> gboolean {
        gtk_main_quit();
        return G_SOURCE_REMOVE;
    }, nullptr);
    gtk_main();
    return 0;
}
