#include "platform/text_scale.h"

#include <gtk/gtk.h>

namespace norvik::platform {

double text_scale() {
    // In 1024ths of a dot per inch; unset (-1) where the desktop names none.
    gint dpi = 0;
    if (GtkSettings* s = gtk_settings_get_default()) g_object_get(s, "gtk-xft-dpi", &dpi, nullptr);
    return dpi > 0 ? dpi / 1024.0 / 96.0 : 1.0;
}

}  // namespace norvik::platform
