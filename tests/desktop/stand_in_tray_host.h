#pragma once
// A stand-in tray on a test's private session bus: it owns
// org.kde.StatusNotifierWatcher with one host registered, as a desktop's
// panel does, and keeps the items that register with it. Made and dropped
// while the program runs, it is a tray that comes and goes.
#include <gio/gio.h>

#include <atomic>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "support/bus_service_thread.h"

namespace norvik::test {

inline constexpr const char* kTrayWatcherXml =
    "<node><interface name='org.kde.StatusNotifierWatcher'>"
    "<method name='RegisterStatusNotifierItem'><arg type='s' name='service' direction='in'/></method>"
    "<method name='RegisterStatusNotifierHost'><arg type='s' name='service' direction='in'/></method>"
    "<property name='RegisteredStatusNotifierItems' type='as' access='read'/>"
    "<property name='IsStatusNotifierHostRegistered' type='b' access='read'/>"
    "<property name='ProtocolVersion' type='i' access='read'/>"
    "<signal name='StatusNotifierItemRegistered'><arg type='s'/></signal>"
    "<signal name='StatusNotifierItemUnregistered'><arg type='s'/></signal>"
    "<signal name='StatusNotifierHostRegistered'/>"
    "<signal name='StatusNotifierHostUnregistered'/>"
    "</interface></node>";

class StandInTrayHost {
public:
    explicit StandInTrayHost(std::string address) : service_(std::move(address), [this](GDBusConnection* bus) {
        publish(bus);
    }) {}

    bool owns_name() const { return owned_; }
    std::vector<std::string> items() {
        std::lock_guard lock(mutex_);
        return items_;
    }

private:
    static void on_call(GDBusConnection* bus, const gchar* sender, const gchar*, const gchar*, const gchar* method,
                        GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self_ptr) {
        auto* self = static_cast<StandInTrayHost*>(self_ptr);
        if (std::string_view(method) == "RegisterStatusNotifierItem") {
            const gchar* service = nullptr;
            g_variant_get(parameters, "(&s)", &service);
            // An item names its object path or its bus name; either way it is the sender's.
            const std::string item = service && service[0] == '/' ? std::string(sender) + service : service;
            {
                std::lock_guard lock(self->mutex_);
                self->items_.push_back(item);
            }
            g_dbus_connection_emit_signal(bus, nullptr, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
                                          "StatusNotifierItemRegistered", g_variant_new("(s)", item.c_str()), nullptr);
        }
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }

    static GVariant* on_get(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property,
                            GError**, gpointer self_ptr) {
        auto* self = static_cast<StandInTrayHost*>(self_ptr);
        const std::string_view name = property;
        if (name == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(TRUE);
        if (name == "ProtocolVersion") return g_variant_new_int32(0);
        GVariantBuilder list;
        g_variant_builder_init(&list, G_VARIANT_TYPE("as"));
        for (const auto& item : self->items()) g_variant_builder_add(&list, "s", item.c_str());
        return g_variant_builder_end(&list);
    }

    // On the service's thread, before its loop runs.
    void publish(GDBusConnection* bus) {
        GDBusInterfaceInfo* iface = BusServiceThread::interface_of(kTrayWatcherXml);
        if (!iface) return;
        static const GDBusInterfaceVTable vtable{on_call, on_get, nullptr, {}};
        g_dbus_connection_register_object(bus, "/StatusNotifierWatcher", iface, &vtable, this, nullptr, nullptr);
        g_dbus_interface_info_unref(iface);
        g_bus_own_name_on_connection(
            bus, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
            [](GDBusConnection* c, const gchar*, gpointer self) {
                // The panel's host is there from the start.
                g_dbus_connection_emit_signal(c, nullptr, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
                                              "StatusNotifierHostRegistered", nullptr, nullptr);
                static_cast<StandInTrayHost*>(self)->owned_ = true;
            },
            nullptr, this, nullptr);
    }

    std::atomic<bool> owned_{false};
    std::mutex mutex_;
    std::vector<std::string> items_;
    BusServiceThread service_;  // last: it calls into the members above
};

}  // namespace norvik::test
