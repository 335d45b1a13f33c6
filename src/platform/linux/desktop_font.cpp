#include "platform/desktop_font.h"

#include <gtk/gtk.h>
#include <pango/pangocairo.h>

namespace norvik::platform {

std::string desktop_font_family() {
    GtkSettings* settings = gtk_settings_get_default();
    if (!settings) return {};
    gchar* name = nullptr;
    g_object_get(settings, "gtk-font-name", &name, nullptr);
    PangoFontDescription* wanted = pango_font_description_from_string(name ? name : "Sans");
    g_free(name);
    // Loading the font goes through the same font configuration the engine
    // uses, so the family it names is one the engine finds as it stands.
    PangoFontMap* map = pango_cairo_font_map_get_default();
    PangoContext* context = pango_font_map_create_context(map);
    PangoFont* font = pango_font_map_load_font(map, context, wanted);
    std::string family;
    if (font) {
        PangoFontDescription* got = pango_font_describe(font);
        if (const char* f = pango_font_description_get_family(got)) family = f;
        pango_font_description_free(got);
        g_object_unref(font);
    }
    g_object_unref(context);
    pango_font_description_free(wanted);
    return family;
}

}  // namespace norvik::platform
