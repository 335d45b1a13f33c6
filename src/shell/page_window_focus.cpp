// The window's keyboard focus: taken when asked, and taken back from the
// window of a program the page has just started (a card's "open" button),
// which a window manager gives the focus as it maps it, while the user goes
// on typing into the page.
#include <algorithm>

#include <gdk/gdkx.h>

#include "platform/window_focus.h"
#include "shell/loggers.h"
#include "shell/page_window.h"

namespace norvik::shell {
namespace {

using namespace std::chrono_literals;

// How often a window that lost the focus looks again while the focus is on
// no window, the window manager yet to give it to the new one.
constexpr auto kFocusLookEvery = 100ms;

}  // namespace

void PageWindow::take_focus() {
    take_focus_when_shown(true);
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
    guint32 stamp = GDK_CURRENT_TIME;
    if (gdk && GDK_IS_X11_WINDOW(gdk)) stamp = gdk_x11_get_server_time(gdk);
    show(true, stamp);
}

void PageWindow::keep_focus_from_new_windows(std::chrono::milliseconds within) {
    stop_focus_guard();
    focus_guard_ = FocusGuard{platform::top_level_windows(), std::chrono::steady_clock::now() + within};
}

void PageWindow::stop_focus_guard() {
    focus_guard_.reset();
    if (focus_look_source_) g_source_remove(focus_look_source_);
    focus_look_source_ = 0;
}

gboolean PageWindow::on_focus_out(GtkWidget*, GdkEvent*, gpointer self_ptr) {
    auto* self = static_cast<PageWindow*>(self_ptr);
    if (self->focus_guard_ && !self->focus_look_source_) self->look_at_lost_focus();
    return FALSE;
}

void PageWindow::look_at_lost_focus() {
    focus_look_source_ = 0;
    if (!focus_guard_) return;
    if (std::chrono::steady_clock::now() >= focus_guard_->until || !gtk_widget_get_visible(GTK_WIDGET(window_))) {
        stop_focus_guard();
        return;
    }
    const auto focused = platform::focused_top_level();
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
    const auto own = gdk && GDK_IS_X11_WINDOW(gdk) ? platform::top_level_of(gdk_x11_window_get_xid(gdk)) : std::nullopt;
    if (!focused || focused == own) {
        // Not lost, or on no window for a moment: looked at again.
        focus_look_source_ = g_timeout_add(static_cast<guint>(kFocusLookEvery.count()), +[](gpointer self) -> gboolean {
            static_cast<PageWindow*>(self)->look_at_lost_focus();
            return G_SOURCE_REMOVE;
        }, this);
        return;
    }
    const auto& before = focus_guard_->before;
    const bool came_after = std::find(before.begin(), before.end(), *focused) == before.end();
    stop_focus_guard();
    if (!came_after) return;
    shell_log()->info("finestra {}: riprendo il fuoco dalla finestra appena comparsa", label());
    take_focus();
}

}  // namespace norvik::shell
