#include "shell/page_window.h"

#include "shell/loggers.h"
#include "shell/shell.h"

// Files dragged onto a window and dropped on it, caught from the engine and
// handed to the shell only while the page listens to drops.
namespace norvik::shell {
namespace {

GdkAtom uri_list_atom() { return gdk_atom_intern_static_string("text/uri-list"); }

bool offers_files(GdkDragContext* ctx) {
    return g_list_find(gdk_drag_context_list_targets(ctx), uri_list_atom()) != nullptr;
}

}  // namespace

void PageWindow::claim_drops() {
    // Files dropped on the view are caught here, never by the engine, so a
    // page never navigates to a dropped file.
    static const GtkTargetEntry kTargets[] = {{const_cast<gchar*>("text/uri-list"), 0, 0}};
    gtk_drag_dest_set(GTK_WIDGET(view_), GtkDestDefaults(0), decl_.file_drop ? kTargets : nullptr,
                      decl_.file_drop ? 1 : 0, GDK_ACTION_COPY);
}

bool PageWindow::page_takes_drops() const {
    return decl_.file_drop && listens(std::string(shell_event::drag_drop));
}

gboolean PageWindow::on_drag_motion(GtkWidget*, GdkDragContext* ctx, gint x, gint y, guint time, gpointer self_ptr) {
    auto* self = static_cast<PageWindow*>(self_ptr);
    // Until its page listens, the window takes no files: the pointer says so
    // and a drop goes back to where it came from.
    if (!self->page_takes_drops() || !offers_files(ctx)) {
        gdk_drag_status(ctx, GdkDragAction(0), time);
        return TRUE;
    }
    gdk_drag_status(ctx, GDK_ACTION_COPY, time);
    self->untouched_ = false;
    const bool entering = !self->drag_inside_;
    self->drag_inside_ = true;
    if (entering || x != self->drag_x_ || y != self->drag_y_) {
        self->drag_x_ = x;
        self->drag_y_ = y;
        self->events_.drag(self->label(), entering ? "enter" : "over", x, y);
    }
    return TRUE;
}

void PageWindow::on_drag_leave(GtkWidget* widget, GdkDragContext*, guint, gpointer self_ptr) {
    g_signal_stop_emission_by_name(widget, "drag-leave");
    auto* self = static_cast<PageWindow*>(self_ptr);
    if (!self->drag_inside_) return;
    self->drag_inside_ = false;
    // The toolkit sends a leave right before every drop: the page hears of
    // the leave only when no drop follows at once.
    if (self->leave_source_) g_source_remove(self->leave_source_);
    self->leave_source_ = g_idle_add(
        [](gpointer p) -> gboolean {
            auto* w = static_cast<PageWindow*>(p);
            w->leave_source_ = 0;
            w->events_.drag(w->label(), "leave", w->drag_x_, w->drag_y_);
            return G_SOURCE_REMOVE;
        },
        self);
}

gboolean PageWindow::on_drag_drop(GtkWidget* widget, GdkDragContext* ctx, gint x, gint y, guint time,
                                  gpointer self_ptr) {
    auto* self = static_cast<PageWindow*>(self_ptr);
    const GdkAtom target = gtk_drag_dest_find_target(widget, ctx, nullptr);
    if (target == GDK_NONE || !self->page_takes_drops()) {
        if (target != GDK_NONE) self->refuse_drop();
        gtk_drag_finish(ctx, FALSE, FALSE, time);
        return TRUE;
    }
    // The leave that came just before this drop is not a leave.
    if (self->leave_source_) {
        g_source_remove(self->leave_source_);
        self->leave_source_ = 0;
    }
    self->drop_pending_ = true;
    self->drag_x_ = x;
    self->drag_y_ = y;
    gtk_drag_get_data(widget, ctx, target, time);
    return TRUE;
}

void PageWindow::on_drag_data_received(GtkWidget* widget, GdkDragContext* ctx, gint, gint, GtkSelectionData* data,
                                       guint, guint time, gpointer self_ptr) {
    g_signal_stop_emission_by_name(widget, "drag-data-received");
    auto* self = static_cast<PageWindow*>(self_ptr);
    std::vector<std::string> uris;
    if (gchar** list = gtk_selection_data_get_uris(data)) {
        for (gchar** u = list; *u; ++u) uris.emplace_back(*u);
        g_strfreev(list);
    }
    const bool was_drop = self->drop_pending_;
    self->drop_pending_ = false;
    if (!was_drop) return;
    const bool accepted = self->receive_drop(uris, self->drag_x_, self->drag_y_);
    gtk_drag_finish(ctx, accepted, FALSE, time);
}

void PageWindow::refuse_drop() const {
    shell_log()->info("finestra {}: file rifiutati, la pagina non è ancora pronta a riceverli", label());
}

bool PageWindow::receive_drop(const std::vector<std::string>& uris, double x, double y) {
    drag_inside_ = false;
    if (!page_takes_drops()) {
        refuse_drop();
        return false;
    }
    std::vector<std::filesystem::path> paths;
    for (const auto& u : uris) {
        // Only local files: other addresses are not something the user handed over.
        if (gchar* file = g_filename_from_uri(u.c_str(), nullptr, nullptr)) {
            paths.emplace_back(file);
            g_free(file);
        }
    }
    if (paths.empty()) {
        events_.drag(label(), "leave", x, y);
        return false;
    }
    events_.drop(label(), std::move(paths), x, y);
    return true;
}

}  // namespace norvik::shell
