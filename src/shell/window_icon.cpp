#include "shell/window_icon.h"

#include <gtk/gtk.h>

#include "shell/loggers.h"

namespace norvik::shell {

void use_squirrel_window_icon() {
    // Every size the desktop may draw it at, so that none is scaled from a
    // picture drawn for another size (the small ones are drawn bolder).
    GList* icons = nullptr;
    for (const int size : window_icon_sizes) {
        const auto png = window_icon_png(size);
        GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
        GError* error = nullptr;
        if (loader && gdk_pixbuf_loader_write(loader, png.data(), png.size(), &error) &&
            gdk_pixbuf_loader_close(loader, &error)) {
            if (GdkPixbuf* icon = gdk_pixbuf_loader_get_pixbuf(loader)) icons = g_list_append(icons, g_object_ref(icon));
        } else {
            shell_log()->warn("icona delle finestre di {} px non leggibile: {}", size, error ? error->message : "?");
        }
        if (error) g_error_free(error);
        if (loader) {
            // A loader is closed before it goes, even after a failed write.
            gdk_pixbuf_loader_close(loader, nullptr);
            g_object_unref(loader);
        }
    }
    gtk_window_set_default_icon_list(icons);
    g_list_free_full(icons, g_object_unref);
}

}  // namespace norvik::shell
