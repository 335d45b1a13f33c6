// A demo start of the real program on the test display: the private demo
// folder with its seven sample documents, the drop folder shown to a
// stand-in file manager on a private session bus, and the orderly exit.
#include <gio/gio.h>

#include <atomic>
#include <csignal>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "app/run_support.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace norvik {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kFileManagerXml =
    "<node><interface name='org.freedesktop.FileManager1'><method name='ShowItems'>"
    "<arg type='as' name='uris' direction='in'/><arg type='s' name='startup_id' direction='in'/>"
    "</method></interface></node>";

// Answers ShowItems on the bus at `address` and keeps the addresses shown.
class StandInFileManager {
public:
    explicit StandInFileManager(std::string address) : address_(std::move(address)) {
        thread_ = std::thread([this] { serve(); });
    }
    ~StandInFileManager() {
        if (loop_) g_main_loop_quit(loop_);
        thread_.join();
    }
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
        }
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }

    void serve() {
        GMainContext* ctx = g_main_context_new();
        g_main_context_push_thread_default(ctx);
        GError* error = nullptr;
        GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
            address_.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        GDBusNodeInfo* info = bus ? g_dbus_node_info_new_for_xml(kFileManagerXml, &error) : nullptr;
        if (bus && info) {
            static const GDBusInterfaceVTable vtable{on_call, nullptr, nullptr, {}};
            g_dbus_connection_register_object(bus, "/org/freedesktop/FileManager1", info->interfaces[0], &vtable, this,
                                              nullptr, &error);
            g_bus_own_name_on_connection(
                bus, "org.freedesktop.FileManager1", G_BUS_NAME_OWNER_FLAGS_NONE,
                [](GDBusConnection*, const gchar*, gpointer self) { static_cast<StandInFileManager*>(self)->owned_ = true; },
                nullptr, this, nullptr);
        }
        g_clear_error(&error);
        loop_ = g_main_loop_new(ctx, FALSE);
        g_main_loop_run(loop_);
        if (info) g_dbus_node_info_unref(info);
        if (bus) g_object_unref(bus);
        g_main_loop_unref(loop_);
        g_main_context_pop_thread_default(ctx);
        g_main_context_unref(ctx);
    }

    std::string address_;
    std::atomic<bool> owned_{false};
    std::atomic<GMainLoop*> loop_{nullptr};
    std::mutex mutex_;
    std::vector<std::string> shown_;
    std::thread thread_;
};

TEST(DemoOnDisplay, StartsInItsPrivateFolderShowsTheDropFolderAndExitsInOrder) {
    const std::string display = test::test_display();
    if (display.empty()) GTEST_SKIP() << "NORVIK_TEST_DISPLAY not set";
    test::TempDir t{"norvik-demo-gui"};
    const fs::path socket = t / "bus";
    const std::string address = "unix:path=" + socket.string();
    test::ChildProcess bus({"/usr/bin/dbus-daemon", "--session", "--nofork", "--address=" + address});
    ASSERT_TRUE(test::wait_until([&] { return fs::exists(socket); }, 60s)) << bus.stderr_text();
    StandInFileManager file_manager(address);
    ASSERT_TRUE(test::wait_until([&] { return file_manager.owns_name(); }, 60s));

    auto env = test::fresh_user(t / "home", "it_IT.UTF-8", display);
    env["DBUS_SESSION_BUS_ADDRESS"] = address;
    env["NORVIK_DEMO"] = "en";  // the argument wins
    test::ChildProcess p({test::program().string(), "--demo=it"}, env);

    const fs::path demo = t / "home" / "run" / ("norvik-" + std::to_string(::getuid())) / "Norvik-demo";
    const fs::path drop = demo / "data" / "Documenti" / "Da riordinare";
    const fs::path log = demo / "data" / "logs" / "norvik.log";
    ASSERT_TRUE(test::wait_until([&] { return !file_manager.shown().empty(); }, test::kStartLimit))
        << p.stderr_text() << test::read_file(log);
    gchar* uri = g_filename_to_uri(drop.c_str(), nullptr, nullptr);
    EXPECT_EQ(file_manager.shown(), std::vector<std::string>{uri});
    g_free(uri);

    EXPECT_EQ(test::read_file(demo / "Norvik.demo"), "Norvik demo\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(drop), {}), 7);
    EXPECT_TRUE(fs::is_regular_file(drop / "fattura_0187.pdf"));
    const std::string text = test::read_file(log);
    EXPECT_NE(text.find("avviata in modalità demo, dati in " + (demo / "data").string()), std::string::npos) << text;
    EXPECT_NE(text.find("demo: 7 documenti finti in " + drop.string()), std::string::npos) << text;
    // Nothing in the user's own data folder.
    EXPECT_FALSE(fs::exists(t / "home" / ".local/share/com.quarnet.norvik/norvik.db"));

    p.signal(SIGTERM);
    EXPECT_EQ(p.wait(test::kStartLimit), 0);
    EXPECT_NE(test::read_file(log).find("Norvik chiusa"), std::string::npos);
    bus.signal(SIGTERM);
}

}  // namespace
}  // namespace norvik
