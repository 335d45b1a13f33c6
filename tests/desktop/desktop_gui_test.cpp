// The desktop integration in the real program and on the test display: a
// portable run cleaned after its exit, and the global shortcut taken from
// real key events.
#include <gtest/gtest.h>

#include <csignal>
#include <thread>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gtk/gtk.h>

#include "app/run_support.h"
#include "app/program_on_display.h"
#include "platform/x_test_display.h"
#include "platform/global_shortcut.h"
#include "support/child_process.h"

namespace norvik::desktop {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

class OnDisplay : public ::testing::Test {
protected:
    const std::string display = test::test_display();
};

TEST_F(OnDisplay, APortableRunIsCleanedAfterItsExit) {
    test::TempDir t;
    const auto exe = test::portable_copy(t / "usb");
    const fs::path home = t / "home";
    test::ChildProcess p({exe.string()}, test::fresh_user(home, "it_IT.UTF-8", display));
    const fs::path data = t / "usb/data";
    const auto log = data / "logs/norvik.log";
    ASSERT_TRUE(test::wait_until([&] { return test::log_contains(log, "registro sorvegliato: 0 chiavi"); },
                                 test::kStartLimit))
        << p.stderr_text();
    // What the run leaves in the user's own folders meanwhile: a folder of the
    // program and its autostart entry; beside them, the user's own files.
    test::write_file(home / ".config/com.quarnet.norvik/gtk/state", "x");
    test::write_file(home / ".config/autostart/com.quarnet.norvik.desktop",
                     "[Desktop Entry]\nType=Application\nExec=\"" + exe.string() + "\"\n");
    test::write_file(home / ".config/autostart/other.desktop", "[Desktop Entry]\nExec=\"" + exe.string() + "\"\n");
    test::write_file(home / ".config/user.ini", "mine");
    ASSERT_TRUE(fs::exists(data / "pulizia-pc.json"));

    p.signal(SIGTERM);
    ASSERT_EQ(p.wait(test::kStartLimit), 0);
    const auto clean_log = data / "logs/pulizia-pc.log";
    ASSERT_TRUE(test::wait_until([&] { return fs::exists(clean_log); }, 180s));
    const std::string line = test::read_file(clean_log);
    EXPECT_TRUE(line.starts_with("sessione " + std::to_string(p.pid()) + "-")) << line;
    EXPECT_NE(line.find(": pulizia PC: 1 chiavi, 0 valori, 1 icone del tray rimossi (chiavi: "
                        "config/com.quarnet.norvik)"),
              std::string::npos)
        << line;
    EXPECT_FALSE(fs::exists(home / ".config/com.quarnet.norvik"));
    EXPECT_FALSE(fs::exists(home / ".config/autostart/com.quarnet.norvik.desktop"));
    EXPECT_TRUE(fs::exists(home / ".config/autostart/other.desktop"));
    EXPECT_EQ(test::read_file(home / ".config/user.ini"), "mine");
    EXPECT_FALSE(fs::exists(data / "pulizia-pc.json"));
    EXPECT_EQ(test::read_file(data / "icone-tray.txt"), "autostart/com.quarnet.norvik.desktop\n");
}

TEST_F(OnDisplay, AMalformedCleanerCommandLineCleansNothingOfAnotherSession) {
    test::TempDir t;
    const auto exe = test::portable_copy(t / "usb");
    test::write_file(t / "usb/data/pulizia-pc.json",
                     R"({"session":"1-100","machine":"x\\y","before":{"keys":[],"values":[]}})");
    for (const std::vector<std::string> args : {std::vector<std::string>{"--fine-sessione"},
                                                {"--fine-sessione", "-5", "2-200"},
                                                {"--fine-sessione", " 12", "1-1000"}}) {
        std::vector<std::string> argv{exe.string()};
        argv.insert(argv.end(), args.begin(), args.end());
        test::ChildProcess p(argv, test::fresh_user(t / "home", "it_IT.UTF-8", display));
        EXPECT_EQ(p.wait(test::kStartLimit), 0);
        EXPECT_TRUE(fs::exists(t / "usb/data/pulizia-pc.json"));
        EXPECT_FALSE(fs::exists(t / "usb/data/logs/pulizia-pc.log"));
    }
}

using test::item_id;
using test::RunOnBus;
using test::visible_norvik_windows;

// Lines of the log that contain `text`.
int log_count(const fs::path& log, const std::string& text) {
    const std::string all = test::read_file(log);
    int n = 0;
    for (auto at = all.find(text); at != std::string::npos; at = all.find(text, at + text.size())) ++n;
    return n;
}

void press(Display* dpy, std::initializer_list<KeySym> keys);

// Whether another client holds the pointer (a popped-up menu does).
bool pointer_held_elsewhere(Display* dpy) {
    const int got = XGrabPointer(dpy, DefaultRootWindow(dpy), False, ButtonPressMask, GrabModeAsync, GrabModeAsync,
                                 None, None, CurrentTime);
    if (got == GrabSuccess) XUngrabPointer(dpy, CurrentTime);
    XSync(dpy, False);
    return got == AlreadyGrabbed;
}

// Width and height of a window.
std::pair<int, int> window_size(const std::string& display, const std::string& id) {
    const std::string geometry = test::command_output("DISPLAY=" + display + " xdotool getwindowgeometry " + id);
    int w = 0, h = 0;
    if (const auto at = geometry.find("Geometry: "); at != std::string::npos) {
        std::sscanf(geometry.c_str() + at, "Geometry: %dx%d", &w, &h);
    }
    return {w, h};
}

TEST_F(OnDisplay, TheShortcutTheMenusAndThePetsGesturesOpenTheChatBar) {
    test::TempDir t;
    RunOnBus run;
    ASSERT_NO_FATAL_FAILURE(run.start(t.path(), display, {{"NORVIK_LOG", "debug"}}));
    test::ChildProcess& p = *run.program;
    const auto log = t / "usb/data/logs/norvik.log";
    ASSERT_TRUE(test::wait_until([&] { return test::log_contains(log, "scorciatoia della chat: Ctrl+Alt+F"); },
                                 test::kStartLimit))
        << test::read_file(log);
    // The pet: the one such window before anything else shows.
    std::string pet;
    ASSERT_TRUE(test::wait_until([&] {
        const auto shown = visible_norvik_windows(display, p.pid());
        if (shown.size() == 1) pet = shown.front();
        return !pet.empty();
    }, test::kStartLimit));
    const auto [pet_w, pet_h] = window_size(display, pet);
    ASSERT_GT(pet_w, 0);
    // Below the air the page leaves above the pet's head.
    const std::string on_pet = " " + std::to_string(pet_w / 2) + " " + std::to_string(pet_h * 2 / 3) + " ";

    Display* keys = XOpenDisplay(display.c_str());
    ASSERT_NE(keys, nullptr);
    // The chat bar shown: created, and a second such window (360 wide) mapped.
    const auto chat_opened_within = [&](int times, std::chrono::seconds limit) {
        return test::wait_until([&] {
            if (log_count(log, "finestra chat creata") < times) return false;
            for (const auto& id : visible_norvik_windows(display, p.pid())) {
                if (id != pet && window_size(display, id).first == 360) return true;
            }
            return false;
        }, limit);
    };
    const auto chat_opened = [&](int times) { return chat_opened_within(times, 120s); };
    const auto chat_closed = [&](int times) {
        return test::wait_until([&] { return log_count(log, "chat: barra chiusa") >= times; }, 120s);
    };
    const auto shortcut = [&] { press(keys, {XK_Control_L, XK_Alt_L, XK_f}); };

    // The shortcut opens the chat bar, and closes it again.
    shortcut();
    ASSERT_TRUE(chat_opened(1)) << test::read_file(log);
    EXPECT_TRUE(test::log_contains(log, "scorciatoia: apro la chat"));
    shortcut();
    ASSERT_TRUE(chat_closed(1)) << test::read_file(log);
    EXPECT_TRUE(test::log_contains(log, "scorciatoia: chiudo la chat"));

    // The tray's chat item.
    const std::string layout = run.layout();
    run.click(item_id(layout, "Chatta"));
    ASSERT_TRUE(chat_opened(2)) << test::read_file(log);
    EXPECT_EQ(log_count(log, "menu: Chat"), 1);
    shortcut();
    ASSERT_TRUE(chat_closed(2)) << test::read_file(log);

    // The pointer comes onto the pet as a hand would, then clicks; a gesture
    // the busy page missed is made again, as a user would.
    const std::string xdo = "DISPLAY=" + display + " xdotool ";
    const auto on_the_pet = [&](const std::string& clicks, const std::function<bool()>& done) {
        return test::wait_until([&] {
            test::command_output(xdo + "mousemove --sync 0 0 mousemove --sync --window " + pet + on_pet + clicks);
            return test::wait_until(done, 15s);
        }, 120s);
    };
    const auto chat_shown = [&](int times) {
        return [&, times] { return chat_opened_within(times, 0s); };
    };

    // A double click on the pet.
    ASSERT_TRUE(on_the_pet("click --repeat 2 --delay 90 1", chat_shown(3))) << test::read_file(log);
    shortcut();
    ASSERT_TRUE(chat_closed(3)) << test::read_file(log);

    // A right click on the pet pops its menu up; its first item is the chat.
    ASSERT_TRUE(on_the_pet("click 3", [&] { return pointer_held_elsewhere(keys); })) << test::read_file(log);
    press(keys, {XK_Down});
    press(keys, {XK_Return});
    ASSERT_TRUE(chat_opened(4)) << test::read_file(log);
    EXPECT_EQ(log_count(log, "menu: Chat"), 2);

    run.click(item_id(layout, "Esci"));
    EXPECT_EQ(p.wait(test::kStartLimit), 0);
    XCloseDisplay(keys);
}

// Whatever hid the pet and showed it again, it is still on the screen after
// the user switches to another desktop: the program keeps it on every
// desktop, and the keeper brings it over when it sits on one desktop only
// (the window manager unmaps it there, but the program still shows it).
TEST_F(OnDisplay, ThePetStaysOnTheScreenAtADesktopSwitchWhateverHidAndShowedIt) {
    ::setenv("DISPLAY", display.c_str(), 1);
    test::XTestDisplay x;
    ASSERT_TRUE(x.open());
    const int home = x.current_desktop();
    const int other = home == 0 ? 1 : 0;
    struct BackHome {
        test::XTestDisplay& x;
        int home;
        ~BackHome() {
            x.switch_desktop(home);
            test::wait_until([&] { return x.current_desktop() == home; }, 10s);
        }
    } back_home{x, home};

    test::TempDir t;
    RunOnBus run;
    ASSERT_NO_FATAL_FAILURE(run.start(t.path(), display));
    const auto log = t / "usb/data/logs/norvik.log";
    std::string found;
    ASSERT_TRUE(test::wait_until([&] {
        const auto shown = visible_norvik_windows(display, run.program->pid());
        if (shown.size() == 1) found = shown.front();
        return !found.empty();
    }, test::kStartLimit));
    const unsigned long pet = std::stoul(found);
    const auto pet_shown = [&] { return test::wait_until([&] { return x.viewable(pet); }, 60s); };
    const auto pet_hidden = [&] { return test::wait_until([&] { return !x.viewable(pet); }, 60s); };
    // On the screen of desktop `d`: there, or on every one, and mapped.
    const auto pet_on = [&](int d) {
        return test::wait_until([&] {
            const auto where = x.window_desktop(pet);
            return x.current_desktop() == d && where && (*where == 0xFFFFFFFFul || *where == unsigned(d)) &&
                   x.viewable(pet);
        }, 60s);
    };

    const struct {
        const char* way;
        std::function<void()> hide_and_show;
    } ways[] = {
        {"a full-screen program came and went",
         [&] {
             const int before = log_count(log, "app a schermo intero: zirla nascosta");
             auto client = test::x_window("norvik-full", 100, 100, 400, 300);
             const auto w = x.find("norvik-full");
             ASSERT_TRUE(w);
             x.activate(*w);
             x.set_fullscreen(*w, true);
             ASSERT_TRUE(test::wait_until(
                 [&] { return log_count(log, "app a schermo intero: zirla nascosta") > before; }, 60s))
                 << test::read_file(log);
             ASSERT_TRUE(pet_hidden());
             client.reset();
             ASSERT_TRUE(pet_shown()) << test::read_file(log);
         }},
        {"hidden and shown again from the menu",
         [&] {
             run.click_item("Mostra/Nascondi zirla");
             ASSERT_TRUE(pet_hidden()) << test::read_file(log);
             run.click_item("Mostra/Nascondi zirla");
             ASSERT_TRUE(pet_shown()) << test::read_file(log);
         }},
        {"put on this desktop only, as a pager or a window menu would",
         [&] {
             test::command_output("DISPLAY=" + display + " xdotool set_desktop_for_window " + found + " " +
                                  std::to_string(home));
             ASSERT_TRUE(test::wait_until([&] { return x.window_desktop(pet) == unsigned(home); }, 60s));
         }},
    };
    for (const auto& w : ways) {
        SCOPED_TRACE(w.way);
        ASSERT_NO_FATAL_FAILURE(w.hide_and_show());
        x.switch_desktop(other);
        ASSERT_TRUE(test::wait_until([&] { return x.current_desktop() == other; }, 10s)) << "one desktop only";
        EXPECT_TRUE(pet_on(other)) << "gone at the switch\n" << test::read_file(log);
        x.switch_desktop(home);
        EXPECT_TRUE(pet_on(home)) << "gone at the switch back\n" << test::read_file(log);
    }
    EXPECT_TRUE(test::log_contains(log, "desktop virtuale cambiato: zirla spostata sul desktop corrente"))
        << test::read_file(log);
    run.click_item("Esci");
    EXPECT_EQ(run.program->wait(test::kStartLimit), 0);
}

// GTK on the test display, for the facility that grabs on the toolkit's
// own connection.
struct Gtk {
    explicit Gtk(const std::string& display) {
        setenv("DISPLAY", display.c_str(), 1);
        ok = gtk_init_check(nullptr, nullptr);
    }
    // Runs the loop until `cond` holds or the limit passes.
    bool pump_until(const std::function<bool()>& cond, std::chrono::seconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
            if (cond()) return true;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }
    bool ok = false;
};

void press(Display* dpy, std::initializer_list<KeySym> keys) {
    for (KeySym k : keys) XTestFakeKeyEvent(dpy, XKeysymToKeycode(dpy, k), True, 0);
    for (auto it = std::rbegin(keys); it != std::rend(keys); ++it) {
        XTestFakeKeyEvent(dpy, XKeysymToKeycode(dpy, *it), False, 0);
    }
    XFlush(dpy);
}

TEST_F(OnDisplay, TheShortcutHearsRealKeysWhateverTheLockKeysAndATakenOneReadsAlreadyRegistered) {
    Gtk gtk(display);
    ASSERT_TRUE(gtk.ok);
    std::atomic<int> presses{0}, releases{0};
    auto facility = platform::install_global_shortcuts([&](bool pressed) { ++(pressed ? presses : releases); });
    ASSERT_TRUE(facility) << facility.error();
    ASSERT_TRUE((*facility)->take("Ctrl+Alt+K"));

    Display* keys = XOpenDisplay(display.c_str());
    ASSERT_NE(keys, nullptr);
    press(keys, {XK_Control_L, XK_Alt_L, XK_k});
    EXPECT_TRUE(gtk.pump_until([&] { return presses == 1 && releases == 1; }, 30s));
    // With Caps Lock on the same combination still counts.
    press(keys, {XK_Caps_Lock});
    press(keys, {XK_Control_L, XK_Alt_L, XK_k});
    EXPECT_TRUE(gtk.pump_until([&] { return presses == 2; }, 30s));
    press(keys, {XK_Caps_Lock});
    // Another combination with the same key is not ours.
    press(keys, {XK_Control_L, XK_k});
    press(keys, {XK_Control_L, XK_Alt_L, XK_k});
    EXPECT_TRUE(gtk.pump_until([&] { return presses == 3; }, 30s));
    EXPECT_EQ(presses, 3);

    // A combination another client holds.
    const Window root = DefaultRootWindow(keys);
    XGrabKey(keys, XKeysymToKeycode(keys, XK_j), ControlMask | Mod1Mask, root, False, GrabModeAsync, GrabModeAsync);
    XSync(keys, False);
    const auto taken = (*facility)->take("Ctrl+Alt+J");
    ASSERT_FALSE(taken);
    EXPECT_NE(taken.error().find("already registered"), std::string::npos) << taken.error();

    // Released: the keys reach the other programs again.
    ASSERT_TRUE((*facility)->release_all());
    press(keys, {XK_Control_L, XK_Alt_L, XK_k});
    gtk.pump_until([] { return false; }, 1s);
    EXPECT_EQ(presses, 3);
    XCloseDisplay(keys);
}

}  // namespace
}  // namespace norvik::desktop
