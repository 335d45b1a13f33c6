/*
 * Keeps track of whether something on the desktop displays the tray icon. A bus name watch reports
 * the watcher coming and going; while it is there, a signal subscription and a property query tell
 * whether a host is registered, and both end in set_host. The callbacks get a bare pointer to the
 * object, so the destructor stops the name watch, the subscription and the pending query. The
 * XEmbed tray is not followed but looked up when icon_shown is called.
 */
#include "platform/linux/tray_host.h"

#include <string>
#include <string_view>

#include <gdk/gdkx.h>

#include "core/log.h"
#include "platform/linux/loggers.h"

namespace norvik::platform {
namespace {

// Serves both as the bus name and as the interface name in the subscription and the property
// query.
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";


// An XEmbed system tray on the default screen: the icon's fallback lands there.
bool xembed_tray_present() {
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display)) return false;
    GdkScreen* screen = gdk_display_get_default_screen(display);
    // One selection per screen: screen 0 gives "_NET_SYSTEM_TRAY_S0". A running tray owns it, so
    // an owner means a tray.
    const std::string selection = "_NET_SYSTEM_TRAY_S" + std::to_string(gdk_x11_screen_get_screen_number(screen));
    const Atom atom = gdk_x11_get_xatom_by_name_for_display(display, selection.c_str());
    return XGetSelectionOwner(GDK_DISPLAY_XDISPLAY(display), atom) != None;
}

}  // namespace

TrayHostWatch::TrayHostWatch() {
    // GLib calls one of the two handlers for the initial state too, so no separate first query is
    // needed.
    name_watch_ = g_bus_watch_name(G_BUS_TYPE_SESSION, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE, on_appeared,
                                   on_vanished, this, nullptr);
}

TrayHostWatch::~TrayHostWatch() {
    // The name watch goes first, so that no later appearance can set up again what forget_watcher
    // releases.
    g_bus_unwatch_name(name_watch_);
    forget_watcher();
}

bool TrayHostWatch::icon_shown() const {
    if (host_) return true;
    // A watcher without a host keeps the icon to itself: no fallback then.
    return !watcher_ && xembed_tray_present();
}

void TrayHostWatch::on_appeared(GDBusConnection* bus, const gchar*, const gchar* owner, gpointer self_ptr) {
    auto* self = static_cast<TrayHostWatch*>(self_ptr);
    // Drops what an earlier owner left, so there is at most one subscription and one bus
    // reference.
    self->forget_watcher();
    self->bus_ = G_DBUS_CONNECTION(g_object_ref(bus));
    self->watcher_ = true;
    // Bound to the owner's unique name, so signals of another process do not count. Subscribing
    // before asking means a host that registers in between is not missed.
    self->signal_watch_ = g_dbus_connection_signal_subscribe(bus, owner, kWatcherName, nullptr, kWatcherPath, nullptr,
                                                             G_DBUS_SIGNAL_FLAGS_NONE, on_host_signal, self, nullptr);
    self->ask_whether_host_registered();
}

void TrayHostWatch::on_vanished(GDBusConnection*, const gchar*, gpointer self_ptr) {
    auto* self = static_cast<TrayHostWatch*>(self_ptr);
    self->forget_watcher();
    // Without a watcher no host can be registered; from here icon_shown depends on the XEmbed
    // tray.
    self->set_host(false);
}

void TrayHostWatch::on_host_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal,
                                   GVariant*, gpointer self_ptr) {
    auto* self = static_cast<TrayHostWatch*>(self_ptr);
    const std::string_view name = signal;
    if (name == "StatusNotifierHostRegistered") {
        self->set_host(true);
    } else if (name == "StatusNotifierHostUnregistered") {
        // Another host may still be there: the watcher knows.
        self->ask_whether_host_registered();
    }
}

// Only the newest question counts: the one before is cancelled, so a late answer cannot overwrite
// a fresher one. The result arrives in on_host_answer, after 5000 ms at the latest as a timeout
// error.
void TrayHostWatch::ask_whether_host_registered() {
    if (pending_) {
        g_cancellable_cancel(pending_);
        g_object_unref(pending_);
    }
    pending_ = g_cancellable_new();
    g_dbus_connection_call(bus_, kWatcherName, kWatcherPath, "org.freedesktop.DBus.Properties", "Get",
                           g_variant_new("(ss)", kWatcherName, "IsStatusNotifierHostRegistered"),
                           G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, 5000, pending_, on_host_answer, this);
}

void TrayHostWatch::on_host_answer(GObject* bus, GAsyncResult* result, gpointer self_ptr) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
    // A cancelled question belongs to a watch that may be gone: its answer
    // always reads as cancelled, whatever arrived.
    if (!reply && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
        g_error_free(error);
        return;
    }
    // Only past the cancellation check may the object be touched: a cancelled call can finish
    // after its destruction.
    auto* self = static_cast<TrayHostWatch*>(self_ptr);
    bool registered = false;
    if (reply) {
        GVariant* value = nullptr;
        g_variant_get(reply, "(v)", &value);
        // The property arrives wrapped in a variant of any type; anything but a boolean counts as
        // no host.
        registered = value && g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
        if (value) g_variant_unref(value);
        g_variant_unref(reply);
    } else {
        // A watcher that cannot say counts as one without a host: the pet's
        // menu then offers what the tray would.
        menu_log()->warn("area di notifica: {}", error ? error->message : "risposta mancante");
        g_clear_error(&error);
    }
    self->set_host(registered);
}

// Back to the state without a watcher; harmless when nothing is held. The subscription must end
// before the connection's reference is given up. host_ stays as it is: on_vanished clears it,
// while on_appeared leaves the old value until the new answer comes.
void TrayHostWatch::forget_watcher() {
    if (pending_) {
        g_cancellable_cancel(pending_);
        g_object_unref(pending_);
        pending_ = nullptr;
    }
    if (bus_) {
        if (signal_watch_) g_dbus_connection_signal_unsubscribe(bus_, signal_watch_);
        g_object_unref(bus_);
    }
    bus_ = nullptr;
    signal_watch_ = 0;
    watcher_ = false;
}

void TrayHostWatch::set_host(bool present) {
    // told_ lets the first result through even when it equals the initial false, so the log states
    // it once; after that only changes are logged.
    if (told_ && present == host_) return;
    host_ = present;
    told_ = true;
    if (present) {
        menu_log()->info("area di notifica: host StatusNotifier presente");
    } else {
        menu_log()->info("area di notifica: nessun host StatusNotifier");
    }
}

}  // namespace norvik::platform
