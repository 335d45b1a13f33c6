// The desktop queries against a real X server with openbox: other programs'
// windows, full screen, virtual desktops, docks, the pointer and idle time,
// and a context menu popped up over one of our windows.
#include <cstdlib>
#include <stop_token>
#include <thread>

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "platform/desktop.h"
#include "platform/menus.h"
#include "platform/toolkit_log.h"
#include "platform/virtual_desktops.h"
#include "platform/x_test_display.h"
#include "support/child_process.h"
#include "support/log_capture.h"
#include "support/test_env.h"

// Xlib's macros (None, Status...) come last.
#include <gdk/gdkx.h>

namespace norvik::test {
namespace {

using namespace std::chrono_literals;

class DesktopX11 : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("DISPLAY", test_display().c_str(), 1);
        desktop = platform::open_desktop(nullptr);
        ASSERT_TRUE(desktop);
        x_ = std::make_unique<XTestDisplay>();
        ASSERT_TRUE(x_->open());
    }

    std::optional<platform::UserWindow> front_is(unsigned long w) {
        std::optional<platform::UserWindow> got;
        wait_until(
            [&] {
                got = desktop->foreground_window();
                return got && (got->id & 0xffffffffu) == w;
            },
            10s);
        return got;
    }

    // Runs the toolkit's loop until `pred` holds or 20 s have passed.
    static bool pump_until(const std::function<bool()>& pred) {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (!pred() && std::chrono::steady_clock::now() < deadline) {
            if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(2000);
        }
        return pred();
    }

    int run(const std::vector<std::string>& argv) {
        std::vector<std::string> full{"/usr/bin/" + argv[0]};
        full.insert(full.end(), argv.begin() + 1, argv.end());
        ChildProcess p(full);
        return p.wait(20s).value_or(-1);
    }

    std::unique_ptr<platform::Desktop> desktop;
    std::unique_ptr<XTestDisplay> x_;
};

TEST_F(DesktopX11, TheActiveWindowOfAnotherProgramWithItsFrame) {
    auto client = x_window("norvik-front", 200, 150, 400, 300);
    const auto w = x_->find("norvik-front");
    ASSERT_TRUE(w);
    x_->activate(*w);
    const auto front = front_is(*w);
    ASSERT_TRUE(front);
    EXPECT_EQ(front->id >> 32, static_cast<std::uint64_t>(client->pid()));
    // The frame the window manager draws is part of the window: the title
    // bar makes it taller than the client.
    EXPECT_GE(front->rect.width, 400);
    EXPECT_GT(front->rect.height, 300);
    EXPECT_FALSE(front->fullscreen);
    EXPECT_FALSE(front->maximized);

    // A remembered id follows the window and turns absent when it closes.
    x_->move(*w, 500, 200);
    EXPECT_TRUE(wait_until(
        [&] {
            const auto now = desktop->window_by_id(front->id);
            return now && now->rect.x == 500 && now->rect.y == 200;
        },
        10s));
    client.reset();
    EXPECT_TRUE(wait_until([&] { return !desktop->window_by_id(front->id); }, 10s));
    // A window id that names nothing is an absent answer, not the end of the program.
    EXPECT_FALSE(desktop->window_by_id((std::uint64_t{1} << 32) | 0x1fffffff));
    EXPECT_FALSE(desktop->window_by_id(*w));
}

TEST_F(DesktopX11, FullScreenProgramsAreNoticedAndTheirEndToo) {
    LogCapture log({"norvik_lib::desktop::windows"});
    auto client = x_window("norvik-full", 100, 100, 400, 300);
    const auto w = x_->find("norvik-full");
    ASSERT_TRUE(w);
    x_->activate(*w);
    ASSERT_TRUE(front_is(*w));
    EXPECT_FALSE(desktop->fullscreen_app_active());
    x_->set_fullscreen(*w, true);
    EXPECT_TRUE(wait_until([&] { return desktop->fullscreen_app_active(); }, 10s));
    // The window manager sets the full-screen state and then resizes the
    // window: on a loaded machine the state can be read before the new size.
    decltype(desktop->foreground_window()) front;
    EXPECT_TRUE(wait_until([&] {
        front = desktop->foreground_window();
        return front && front->fullscreen && front->maximized;
    }, 10s)) << "it covers the work area";
    x_->set_fullscreen(*w, false);
    EXPECT_TRUE(wait_until([&] { return !desktop->fullscreen_app_active(); }, 10s));
    EXPECT_TRUE(log.contains("schermo intero rilevato: finestra in primo piano")) << log.text();
    EXPECT_TRUE(log.contains("schermo intero finito")) << log.text();
}

TEST_F(DesktopX11, AWindowOnAnotherDesktopIsNotThere) {
    auto client = x_window("norvik-desk", 100, 100, 300, 200);
    const auto w = x_->find("norvik-desk");
    ASSERT_TRUE(w);
    x_->activate(*w);
    const auto front = front_is(*w);
    ASSERT_TRUE(front);
    const int home = x_->current_desktop();
    x_->switch_desktop(home == 0 ? 1 : 0);
    if (!wait_until([&] { return x_->current_desktop() != home; }, 5s)) GTEST_SKIP() << "one desktop only";
    EXPECT_TRUE(wait_until([&] { return !desktop->window_by_id(front->id); }, 10s));
    x_->switch_desktop(home);
    EXPECT_TRUE(wait_until([&] { return desktop->window_by_id(front->id).has_value(); }, 10s));
}

TEST_F(DesktopX11, AWaitForAChangeOfDesktopEndsWithTheSwitchOrWithTheStop) {
    auto client = x_window("norvik-wait", 100, 100, 300, 200);
    const auto w = x_->find("norvik-wait");
    ASSERT_TRUE(w);
    auto desktops = platform::open_virtual_desktops();
    ASSERT_TRUE(desktops) << desktops.error();
    std::stop_source stop;
    (*desktops)->wait_for_change(*w, 60s, stop.get_token());  // the first only starts watching the window
    ASSERT_TRUE((*desktops)->current_desktop());                // and what came before is answered
    const int home = x_->current_desktop();
    const auto switched_at = std::chrono::steady_clock::now();
    std::jthread switcher([&] { x_->switch_desktop(home == 0 ? 1 : 0); });
    (*desktops)->wait_for_change(*w, 60s, stop.get_token());
    switcher.join();
    if (!wait_until([&] { return x_->current_desktop() != home; }, 5s)) GTEST_SKIP() << "one desktop only";
    EXPECT_LT(std::chrono::steady_clock::now() - switched_at, 30s);

    const auto stopped_at = std::chrono::steady_clock::now();
    std::jthread stopper([&] { stop.request_stop(); });
    (*desktops)->wait_for_change(*w, 60s, stop.get_token());
    EXPECT_LT(std::chrono::steady_clock::now() - stopped_at, 30s);
    x_->switch_desktop(home);
}

TEST_F(DesktopX11, DocksAndDesktopWindowsAreNotUserWindowsAndReserveTheirSpace) {
    const auto before = desktop->monitors();
    ASSERT_EQ(before.size(), 1u);
    const int full = before[0].monitor.height;
    auto dock = x_window("norvik-dock", 0, full - 50, before[0].monitor.width, 50, {"--dock-bottom", "50"});
    const auto w = x_->find("norvik-dock");
    ASSERT_TRUE(w);
    EXPECT_TRUE(wait_until([&] { return desktop->monitors()[0].work.height == full - 50; }, 10s))
        << desktop->monitors()[0].work.height;
    // Mapped and managed, yet never a window the pet may use.
    ASSERT_TRUE(x_->viewable(*w));
    EXPECT_FALSE(desktop->window_by_id((static_cast<std::uint64_t>(dock->pid()) << 32) | *w));

    // The toolkit's snapshot sees the same, kept current on the main thread.
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    const auto snapshot = platform::start_monitor_snapshot();
    ASSERT_TRUE(snapshot);
    EXPECT_TRUE(pump_until([&] { return snapshot->read().at(0).work.height == full - 50; }));
    dock.reset();
    EXPECT_TRUE(pump_until([&] { return snapshot->read().at(0).work.height == full; }));
}

TEST_F(DesktopX11, PointerButtonAndIdleTime) {
    ASSERT_EQ(run({"xdotool", "mousemove", "321", "234"}), 0);
    EXPECT_TRUE(wait_until(
        [&] { return desktop->cursor_position() == platform::ScreenPoint{321, 234}; }, 5s));
    const auto idle = desktop->user_idle_secs();
    ASSERT_TRUE(idle) << "the X server tells the idle time";
    EXPECT_LT(*idle, 5u);
    ASSERT_EQ(run({"xdotool", "mousedown", "1"}), 0);
    EXPECT_TRUE(wait_until([&] { return desktop->primary_button_down(); }, 5s));
    ASSERT_EQ(run({"xdotool", "mouseup", "1"}), 0);
    EXPECT_TRUE(wait_until([&] { return !desktop->primary_button_down(); }, 5s));
}

// The pet's menu is asked for by its page, outside any event of the toolkit:
// it still pops up at the pointer with a trigger of its own (the toolkit
// warns of a popup without one) and takes the keys; whoever opened it hears
// once that it went, chosen from or dismissed.
TEST_F(DesktopX11, AMenuAskedForOutsideAnyEventPopsUpAtThePointerWithATrigger) {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    platform::route_toolkit_log_to_file();
    LogCapture log({"Gtk", "Gdk"});
    GtkWidget* pet = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(pet), 160, 200);
    gtk_window_move(GTK_WINDOW(pet), 300, 300);
    gtk_widget_show(pet);
    const unsigned long xid = gdk_x11_window_get_xid(gtk_widget_get_window(pet));
    ASSERT_TRUE(pump_until([&] { return x_->viewable(xid); }));
    ASSERT_EQ(run({"xdotool", "mousemove", "--window", std::to_string(xid), "80", "100"}), 0);

    std::vector<std::string> clicks;
    auto menus = platform::open_menu_toolkit([&](const std::string& id) { clicks.push_back(id); });
    ASSERT_TRUE(menus);
    auto chat = menus->make_item("chat", "Chatta", platform::MenuItemKind::plain, true, false);
    auto quit = menus->make_item("quit", "Esci", platform::MenuItemKind::plain, true, false);
    ASSERT_TRUE(chat && quit);
    auto menu = menus->make_menu({*chat, *quit});
    ASSERT_TRUE(menu);
    int went = 0;
    const auto shown = menus->popup(*menu, xid, [&went] { ++went; });
    ASSERT_TRUE(shown) << shown.error();
    EXPECT_FALSE(log.contains("trigger")) << log.text();
    EXPECT_EQ(went, 0);

    // The first item, chosen with the keys, is clicked once.
    ASSERT_EQ(run({"xdotool", "key", "Down", "Return"}), 0);
    EXPECT_TRUE(pump_until([&] { return clicks.size() == 1 && went == 1; }));
    EXPECT_EQ(clicks, std::vector<std::string>{"chat"});

    // Dismissed with the Escape key: told as well, and no click.
    auto again = menus->make_menu({*menus->make_item("notes", "Note", platform::MenuItemKind::plain, true, false)});
    ASSERT_TRUE(again);
    ASSERT_TRUE(menus->popup(*again, xid, [&went] { ++went; }));
    ASSERT_EQ(run({"xdotool", "key", "Escape"}), 0);
    EXPECT_TRUE(pump_until([&] { return went == 2; }));
    EXPECT_EQ(clicks.size(), 1u);
    gtk_widget_destroy(pet);
}

}  // namespace
}  // namespace norvik::test
