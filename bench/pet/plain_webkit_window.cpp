// A plain WebKitGTK window, independent of the program: no code of Norvik,
// only the toolkit and the engine with their own defaults, as any small
// program would use them. It runs until SIGTERM.
//
// By default a window of the pet's design size shows a page with the red
// square of the shell's plain test page, at the same place:
// bench/pet/first_frame_bench times its start to that square's first frame
// beside the program's and the shell's.
//
// With --animated it is what a small desktop pet made this way would be, the
// like of the pet window at its usual size: a see-through 120x150 window,
// undecorated and above the others, whose page plays a CSS animation of a
// little figure (a body, a head, a tail and four legs swinging, as a walk
// moves the pet's bones) without end. With --walk <px/s> the window also
// walks along the bottom of the screen at that speed, to one side and back,
// moved once a frame of the toolkit's clock. bench/pet/idle_cpu.sh weighs
// the pet's seconds against it.
//
//   DISPLAY=:77 build/bench/pet/plain_webkit_window [--animated [--walk 80]]
#include <cmath>
#include <cstdlib>
#include <string_view>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "gtk_until_terminated.h"

namespace {

constexpr const char* kSquarePage =
    "<!doctype html><html><head><meta charset=\"utf-8\"></head><body style=\"margin:0\">"
    "<div style=\"position:absolute;left:60px;top:80px;width:40px;height:40px;background:rgb(255,0,0)\"></div>"
    "</body></html>";

constexpr const char* kFigurePage = R"(<!doctype html><html><head><meta charset="utf-8"><style>
html, body { margin: 0; background: transparent; overflow: hidden; }
#figure { position: absolute; left: 0; top: 30px; width: 120px; height: 120px; }
#figure div { position: absolute; background: #b8743c; }
.body { left: 30px; top: 45px; width: 56px; height: 42px; border-radius: 50%;
        animation: bob 310ms ease-in-out infinite alternate; }
.head { left: 72px; top: 22px; width: 36px; height: 34px; border-radius: 45%;
        animation: bob 310ms ease-in-out infinite alternate; }
.tail { left: 2px; top: 12px; width: 34px; height: 62px; border-radius: 50% 50% 40% 60%;
        background: #c98b52 !important; transform-origin: 80% 90%; animation: swish 620ms ease-in-out infinite alternate; }
.leg { top: 80px; width: 11px; height: 26px; border-radius: 5px; transform-origin: 50% 0;
       animation: swing 620ms ease-in-out infinite alternate; }
.leg.a { left: 38px; } .leg.b { left: 52px; animation-delay: -310ms; }
.leg.c { left: 64px; animation-delay: -310ms; } .leg.d { left: 76px; }
@keyframes bob { from { transform: none; } to { transform: translateY(-3px); } }
@keyframes swish { from { transform: rotate(-4deg); } to { transform: rotate(3deg); } }
@keyframes swing { from { transform: rotate(16deg); } to { transform: rotate(-16deg); } }
</style></head><body><div id="figure">
<div class="tail"></div><div class="leg b"></div><div class="leg c"></div><div class="body"></div>
<div class="leg a"></div><div class="leg d"></div><div class="head"></div>
</div></body></html>)";

constexpr int kFigureWidth = 120;
constexpr int kFigureHeight = 150;

// A walk to one side of the screen and back, at a steady speed.
struct Walk {
    GtkWindow* window = nullptr;
    double speed = 0;  // px/s
    gint64 start_us = 0;
    int left = 0, right = 0, y = 0;
};

gboolean walk_on(GtkWidget*, GdkFrameClock* clock, gpointer data) {
    auto* walk = static_cast<Walk*>(data);
    const gint64 now = gdk_frame_clock_get_frame_time(clock);
    if (walk->start_us == 0) walk->start_us = now;
    const double span = walk->right - walk->left;
    const double travelled = walk->speed * static_cast<double>(now - walk->start_us) / 1e6;
    const double along = span > 0 ? std::fmod(travelled, 2 * span) : 0;
    const double x = walk->left + (along <= span ? along : 2 * span - along);
    gtk_window_move(walk->window, static_cast<int>(x), walk->y);
    return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
    if (!gtk_init_check(&argc, &argv)) return 2;
    bool animated = false;
    double walk_speed = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--animated") animated = true;
        else if (arg == "--walk" && i + 1 < argc) walk_speed = std::atof(argv[++i]);
        else return 2;
    }
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "plain WebKitGTK window");
    gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
    GtkWidget* view = webkit_web_view_new();
    gtk_container_add(GTK_CONTAINER(window), view);
    Walk walk;
    if (!animated) {
        gtk_window_set_default_size(GTK_WINDOW(window), 160, 200);
        gtk_widget_set_size_request(view, 160, 200);
        webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kSquarePage, nullptr);
    } else {
        gtk_window_set_default_size(GTK_WINDOW(window), kFigureWidth, kFigureHeight);
        gtk_widget_set_size_request(view, kFigureWidth, kFigureHeight);
        gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
        gtk_window_set_keep_above(GTK_WINDOW(window), TRUE);
        gtk_window_set_type_hint(GTK_WINDOW(window), GDK_WINDOW_TYPE_HINT_UTILITY);
        GdkScreen* screen = gtk_widget_get_screen(window);
        if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(window, rgba);
        gtk_widget_set_app_paintable(window, TRUE);
        const GdkRGBA clear{0, 0, 0, 0};
        webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(view), &clear);
        webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kFigurePage, nullptr);
        GdkRectangle area{};
        gdk_monitor_get_workarea(gdk_display_get_primary_monitor(gdk_display_get_default()), &area);
        walk = {GTK_WINDOW(window), walk_speed, 0, area.x, area.x + area.width - kFigureWidth,
                area.y + area.height - kFigureHeight};
        gtk_window_move(GTK_WINDOW(window), (walk.left + walk.right) / 2, walk.y);
        if (walk_speed > 0) {
            walk.left = area.x;
            gtk_window_move(GTK_WINDOW(window), walk.left, walk.y);
            gtk_widget_add_tick_callback(window, walk_on, &walk, nullptr);
        }
    }
    gtk_widget_show_all(window);
    norvik::bench::run_gtk_until_terminated();
    return 0;
}
