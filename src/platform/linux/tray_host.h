#pragma once
// Whether the desktop shows the tray icon. The icon is a StatusNotifierItem:
// a tray host registered with the session's StatusNotifierWatcher shows it;
// where no watcher runs, the indicator library falls back to an XEmbed
// system tray, if the screen has one. Many desktops have neither (openbox,
// GNOME without its extension): then nothing on screen offers the tray menu.
#include <gio/gio.h>

namespace norvik::platform {

// Follows the watcher and its hosts on the session bus, on the thread whose
// main context is current when it is made (the window event loop's).
class TrayHostWatch {
public:
    TrayHostWatch();
    ~TrayHostWatch();
    TrayHostWatch(const TrayHostWatch&) = delete;
    TrayHostWatch& operator=(const TrayHostWatch&) = delete;

    // A host shows the icon now (the XEmbed tray looked up at this call).
    bool icon_shown() const;

private:
    static void on_appeared(GDBusConnection* bus, const gchar* name, const gchar* owner, gpointer self);
    static void on_vanished(GDBusConnection* bus, const gchar* name, gpointer self);
    static void on_host_signal(GDBusConnection* bus, const gchar* sender, const gchar* path, const gchar* iface,
                               const gchar* signal, GVariant* params, gpointer self);
    static void on_host_answer(GObject* bus, GAsyncResult* result, gpointer self);
    void ask_whether_host_registered();
    void forget_watcher();
    void set_host(bool present);

    guint name_watch_ = 0;
    guint signal_watch_ = 0;
    GDBusConnection* bus_ = nullptr;
    GCancellable* pending_ = nullptr;
    bool watcher_ = false;
    bool host_ = false;
    bool told_ = false;
};

}  // namespace norvik::platform
