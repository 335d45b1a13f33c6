#pragma once
// A stand-in file manager on a private session bus: it owns
// org.freedesktop.FileManager1 and keeps the addresses it is asked to show,
// so a test sees what the program reveals and nothing real opens.
#include <gio/gio.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/bus_socket.h"
#include "support/bus_service_thread.h"
#include "support/child_process.h"

namespace norvik::test {

inline constexpr const char* kFileManagerXml =
    "<node><interface name='org.freedesktop.FileManager1'><method name='ShowItems'>"
    "<arg type='as' name='uris' direction='in'/><arg type='s' name='startup_id' direction='in'/>"
    "</method></interface></node>";

// Answers ShowItems on the bus at `address` and keeps the addresses shown;
// a refusing one answers each with an error, as a file manager that cannot
// show them.
class StandInFileManager {
public:
    explicit StandInFileManager(std::string address, bool refusing = false)
        : refusing_(refusing), service_(std::move(address), [this](GDBusConnection* bus) { publish(bus); }) {}
    bool owns_name() const { return owned_; }
    std::vector<std::string> shown() {
        std::lock_guard lock(mutex_);
        return shown_;
    }

private:
    static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                        GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self_ptr) {
        auto* self = static_cast<StandInFileManager*>(self_ptr);
        if (std::string_view(method) == "ShowItems") {
            gchar** uris = nullptr;
            const gchar* startup = nullptr;
            g_variant_get(parameters, "(^as&s)", &uris, &startup);
            std::lock_guard lock(self->mutex_);
            for (gchar** u = uris; u && *u; ++u) self->shown_.emplace_back(*u);
            g_strfreev(uris);
            if (self->refusing_) {
                g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed",
                                                           "nessuna finestra disponibile");
                return;
            }
        }
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }

    // On the service's thread, before its loop runs.
    void publish(GDBusConnection* bus) {
        GDBusInterfaceInfo* iface = BusServiceThread::interface_of(kFileManagerXml);
        if (!iface) return;
        static const GDBusInterfaceVTable vtable{on_call, nullptr, nullptr, {}};
        g_dbus_connection_register_object(bus, "/org/freedesktop/FileManager1", iface, &vtable, this, nullptr,
                                          nullptr);
        g_dbus_interface_info_unref(iface);
        g_bus_own_name_on_connection(
            bus, "org.freedesktop.FileManager1", G_BUS_NAME_OWNER_FLAGS_NONE,
            [](GDBusConnection*, const gchar*, gpointer self) { static_cast<StandInFileManager*>(self)->owned_ = true; },
            nullptr, this, nullptr);
    }

    const bool refusing_;
    std::atomic<bool> owned_{false};
    std::mutex mutex_;
    std::vector<std::string> shown_;
    BusServiceThread service_;  // last: it calls into the members above
};

// A session bus of the test's own (dbus-daemon on `socket`) with the
// stand-in file manager on it; the program gets `address()` as its
// DBUS_SESSION_BUS_ADDRESS.
class FileManagerBus {
public:
    explicit FileManagerBus(const std::filesystem::path& socket, bool refusing = false)
        : refusing_(refusing),
          socket_(socket),
          address_("unix:path=" + socket.string()),
          daemon_({"/usr/bin/dbus-daemon", "--session", "--nofork", "--address=" + address_}) {}
    ~FileManagerBus() {
        manager_.reset();
        daemon_.signal(SIGTERM);
    }
    // The bus is up and the stand-in owns its name.
    bool ready(std::chrono::milliseconds limit) {
        if (!wait_until([&] { return bus_listening(socket_); }, limit)) return false;
        if (!manager_) manager_ = std::make_unique<StandInFileManager>(address_, refusing_);
        return wait_until([&] { return manager_->owns_name(); }, limit);
    }
    const std::string& address() const { return address_; }
    std::vector<std::string> shown() { return manager_ ? manager_->shown() : std::vector<std::string>{}; }
    std::string daemon_errors() { return daemon_.stderr_text(); }

private:
    bool refusing_;
    std::filesystem::path socket_;
    std::string address_;
    ChildProcess daemon_;
    std::unique_ptr<StandInFileManager> manager_;
};

}  // namespace norvik::test
