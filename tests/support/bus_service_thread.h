#pragma once
// A stand-in service of a test's own on a private session bus: its own
// thread and main context, a connection to the bus at `address` on which
// `publish` registers its objects and owns its names, and a clean stop
// (closing the connection, so its names go at once) when dropped.
#include <gio/gio.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <utility>

namespace norvik::test {

class BusServiceThread {
public:
    using Publish = std::function<void(GDBusConnection*)>;

    BusServiceThread(std::string address, Publish publish)
        : address_(std::move(address)), publish_(std::move(publish)), ctx_(g_main_context_new()),
          loop_(g_main_loop_new(ctx_, FALSE)) {
        thread_ = std::thread([this] { serve(); });
    }
    ~BusServiceThread() {
        stopping_ = true;
        // Through the loop's own context: a quit made before the loop runs
        // would be forgotten by it.
        GSource* quit = g_idle_source_new();
        g_source_set_callback(
            quit, [](gpointer loop) { g_main_loop_quit(static_cast<GMainLoop*>(loop)); return G_SOURCE_REMOVE; }, loop_,
            nullptr);
        g_source_attach(quit, ctx_);
        g_source_unref(quit);
        thread_.join();
        g_main_loop_unref(loop_);
        g_main_context_unref(ctx_);
    }
    BusServiceThread(const BusServiceThread&) = delete;
    BusServiceThread& operator=(const BusServiceThread&) = delete;

    // The interface of the D-Bus introspection `xml` (its first), or null.
    static GDBusInterfaceInfo* interface_of(const char* xml) {
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(xml, nullptr);
        if (!node) return nullptr;
        GDBusInterfaceInfo* iface = node->interfaces[0] ? g_dbus_interface_info_ref(node->interfaces[0]) : nullptr;
        g_dbus_node_info_unref(node);
        return iface;
    }

private:
    void serve() {
        g_main_context_push_thread_default(ctx_);
        // A daemon on a busy machine may refuse or drop a first connection
        // (not yet listening, too slow to greet): one failed attempt must not
        // leave the service off the bus for the whole test.
        GDBusConnection* bus = nullptr;
        while (!(bus = connect()) && !stopping_) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (bus) publish_(bus);
        g_main_loop_run(loop_);
        if (bus) {
            g_dbus_connection_close_sync(bus, nullptr, nullptr);
            g_object_unref(bus);
        }
        g_main_context_pop_thread_default(ctx_);
    }

    GDBusConnection* connect() const {
        return g_dbus_connection_new_for_address_sync(
            address_.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
    }

    std::string address_;
    Publish publish_;
    std::atomic<bool> stopping_{false};
    GMainContext* ctx_;
    GMainLoop* loop_;
    std::thread thread_;
};

}  // namespace norvik::test
