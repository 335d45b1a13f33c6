#include "platform/text_scale.h"

#include <algorithm>
#include <cmath>

#include <gtk/gtk.h>

namespace norvik::platform {

double sane_text_scale(double desktop) {
    constexpr double kLeast = 0.75, kMost = 3.0;
    if (!std::isfinite(desktop) || desktop <= 0) return 1.0;
    return std::clamp(desktop, kLeast, kMost);
}

double desktop_text_scale() {
    // In 1024ths of a dot per inch; unset (-1) where the desktop names none.
    gint dpi = 0;
    if (GtkSettings* s = gtk_settings_get_default()) g_object_get(s, "gtk-xft-dpi", &dpi, nullptr);
    return dpi > 0 ? dpi / 1024.0 / 96.0 : 1.0;
}

double text_scale() { return sane_text_scale(desktop_text_scale()); }

}  // namespace norvik::platform
