#include "shell/list_colours.h"

#include <string_view>

#include <gtk/gtk.h>

namespace norvik::shell {
namespace {

constexpr const char* kDone = "norvik-page-list-colours";

// The chosen row of a list the engine opened beside a page (a window
// attached to the page's view): the theme's accent as the pages have it,
// light (its strong orange, under white text) or dark (its orange, under
// dark text), so the text reads at more than 4.5:1 either way.
constexpr std::string_view kLightRows =
    "webkitwebview treeview.view:selected { background-color: #c9481a; color: #ffffff; }";
constexpr std::string_view kDarkRows =
    "webkitwebview treeview.view:selected { background-color: #f07a45; color: #1a1a1a; }";

// The pages are drawn dark when the engine tells them the desktop prefers
// it, which it reads from these settings and the theme the program was
// started with, in this way.
bool pages_drawn_dark(GtkSettings* settings) {
    gboolean prefer_dark = FALSE;
    gchar* theme = nullptr;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &theme, nullptr);
    const std::string_view name = theme ? theme : "";
    bool dark = prefer_dark || name.ends_with("-dark") || name.ends_with("-Dark") || name.ends_with(":dark");
    g_free(theme);
    if (const char* forced = g_getenv("GTK_THEME"); !dark && forced) dark = std::string_view(forced).ends_with(":dark");
    return dark;
}

void load_rows(GtkSettings* settings, GtkCssProvider* css) {
    const std::string_view rules = pages_drawn_dark(settings) ? kDarkRows : kLightRows;
    gtk_css_provider_load_from_data(css, rules.data(), static_cast<gssize>(rules.size()), nullptr);
}

void on_theme_change(GtkSettings* settings, GParamSpec*, gpointer css) {
    load_rows(settings, GTK_CSS_PROVIDER(css));
}

}  // namespace

void colour_page_lists() {
    GdkScreen* screen = gdk_screen_get_default();
    if (!screen || g_object_get_data(G_OBJECT(screen), kDone)) return;
    GtkSettings* settings = gtk_settings_get_for_screen(screen);
    GtkCssProvider* css = gtk_css_provider_new();
    load_rows(settings, css);
    gtk_style_context_add_provider_for_screen(screen, GTK_STYLE_PROVIDER(css), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    for (const char* signal : {"notify::gtk-theme-name", "notify::gtk-application-prefer-dark-theme"}) {
        g_signal_connect_object(settings, signal, G_CALLBACK(on_theme_change), css, GConnectFlags(0));
    }
    // The screen keeps the provider from here on.
    g_object_set_data_full(G_OBJECT(screen), kDone, css, g_object_unref);
}

}  // namespace norvik::shell
