// The desktop integration in the real program and on the test display: a
// portable run cleaned after its exit, and the global shortcut taken from
// real key events.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <memory>
#include <thread>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gtk/gtk.h>

#include "app/run_support.h"
#include "app/program_on_display.h"
#include "platform/x_test_display.h"
#include "platform/global_shortcut.h"
#include "stand_in_tray_host.h"
#include "support/child_process.h"

namespace norvik::desktop {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The test's own connection for the keys it presses: closed however the test
// ends, a failed assertion included.
using OwnDisplay = std::unique_ptr<Display, decltype(&XCloseDisplay)>;
OwnDisplay open_own_display(const std::string& name) { return {XOpenDisplay(name.c_str()), &XCloseDisplay}; }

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
    // The cleaner creates its log, then writes its line to it in one write:
    // wait for the whole line, not for the file.
    std::string line;
    ASSERT_TRUE(test::wait_until([&] {
        line = test::read_file(clean_log);
        return line.ends_with('\n');
    }, 180s));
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
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--fine-sessione"},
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

TEST_F(OnDisplay, TheTrayMenuIsExportedAndItsClicksReachTheProgram) {
    test::TempDir t;
    RunOnBus run;
    ASSERT_NO_FATAL_FAILURE(run.start(t.path(), display));
    test::ChildProcess& p = *run.program;
    const auto layout = [&] { return run.layout(); };
    const std::string first = layout();
    // The layout of the set-up, top to bottom, the undo item disabled.
    std::vector<std::string> labels;
    for (std::size_t at = first.find("'label': <'"); at != std::string::npos; at = first.find("'label': <'", at + 1)) {
        const auto start = at + 11;
        labels.push_back(first.substr(start, first.find("'>", start) - start));
    }
    EXPECT_EQ(labels, (std::vector<std::string>{"Chatta", "Annulla ultimo riordino", "Scadenze", "Note",
                                                "Strumenti PDF…", "Impostazioni…", "Concentrazione 25 min",
                                                "Non disturbare", "Mostra/Nascondi zirla", "Esci"}));
    EXPECT_NE(first.find("'enabled': <false>, 'label': <'Annulla ultimo riordino'>"), std::string::npos) << first;
    const auto id_of = [&](const std::string& label) { return item_id(first, label); };

    // A click on the focus item starts a session: the item shows the minutes left.
    run.click(id_of("Concentrazione 25 min"));
    EXPECT_TRUE(test::wait_until([&] { return layout().find("Interrompi concentrazione (25 min)") != std::string::npos; },
                                 60s))
        << layout();

    // Quit ends the program with 0.
    run.click(id_of("Esci"));
    EXPECT_EQ(p.wait(test::kStartLimit), 0);
    EXPECT_TRUE(test::log_contains(t / "usb/data/logs/norvik.log", "menu: Focus"));
}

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

// Whether a popped-up menu holds both the pointer and the keyboard. A toolkit
// grabs the two one after the other, so keys pressed when only the pointer is
// held go to the window that had the focus, not to the menu. The keyboard is
// tried only once the pointer is held, so that a test grab does not move the
// focus of a desktop with no menu up.
bool menu_holds_input(Display* dpy) {
    if (!pointer_held_elsewhere(dpy)) return false;
    const int got = XGrabKeyboard(dpy, DefaultRootWindow(dpy), False, GrabModeAsync, GrabModeAsync, CurrentTime);
    if (got == GrabSuccess) XUngrabKeyboard(dpy, CurrentTime);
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

    const OwnDisplay own = open_own_display(display);
    Display* keys = own.get();
    ASSERT_NE(keys, nullptr);
    // The chat bar shown: created (or, closed before, opened again with its
    // page kept), and a second such window (360 wide) mapped.
    const auto chat_opened_within = [&](int times, std::chrono::seconds limit) {
        return test::wait_until([&] {
            if (log_count(log, "finestra chat creata") + log_count(log, "finestra chat riaperta") < times) return false;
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
    ASSERT_TRUE(on_the_pet("click 3", [&] { return menu_holds_input(keys); })) << test::read_file(log);
    press(keys, {XK_Down});
    press(keys, {XK_Return});
    ASSERT_TRUE(chat_opened(4)) << test::read_file(log);
    EXPECT_EQ(log_count(log, "menu: Chat"), 2);

    run.click(item_id(layout, "Esci"));
    EXPECT_EQ(p.wait(test::kStartLimit), 0);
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
    // A welcome at a first start would come up at its own time and take the
    // focus from the full-screen program the first way puts in front.
    test::write_file(t / "usb/data/config.json",
                     R"({"ui":{"welcome_done":true},"organizer":{"folder_language":"it"}})");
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
    // The log is written in the background: the line may follow the move.
    EXPECT_TRUE(test::wait_until(
        [&] { return test::log_contains(log, "desktop virtuale cambiato: zirla spostata sul desktop corrente"); }, 60s))
        << test::read_file(log);
    run.click_item("Esci");
    EXPECT_EQ(run.program->wait(test::kStartLimit), 0);
}

// The item ids of the pet menus the program logged, one line per menu.
std::vector<std::string> pet_menus(const fs::path& log) {
    std::vector<std::string> out;
    const std::string all = test::read_file(log);
    const std::string mark = "menu della zirla: ";
    for (auto at = all.find(mark); at != std::string::npos; at = all.find(mark, at + 1)) {
        const auto start = at + mark.size();
        out.push_back(all.substr(start, all.find('\n', start) - start));
    }
    return out;
}

// The pet window of a run: the one such window shown once the start is done.
std::string pet_window(const std::string& display, int pid) {
    std::string pet;
    test::wait_until([&] {
        const auto shown = visible_norvik_windows(display, pid);
        if (shown.size() == 1) pet = shown.front();
        return !pet.empty();
    }, test::kStartLimit);
    return pet;
}

// Right-clicks the pet as a hand would until its menu holds the pointer and
// the keyboard and the program has logged menu number `nth`.
bool open_pet_menu(const std::string& display, const std::string& pet, Display* keys, const fs::path& log,
                   std::size_t nth) {
    const auto [w, h] = window_size(display, pet);
    const std::string on_pet = " " + std::to_string(w / 2) + " " + std::to_string(h * 2 / 3) + " ";
    return test::wait_until([&] {
        test::command_output("DISPLAY=" + display + " xdotool mousemove --sync 0 0 mousemove --sync --window " + pet + on_pet +
                  "click 3");
        return test::wait_until([&] { return pet_menus(log).size() >= nth && menu_holds_input(keys); }, 15s);
    }, 120s);
}

constexpr std::string_view kDesignedPetMenu =
    "wisp-chat, wisp-undo, wisp-reminders, wisp-notes, wisp-pdf, wisp-settings, wisp-focus, —, wisp-dnd, wisp-hide";

TEST_F(OnDisplay, WhileNoTrayIsShownThePetMenuCarriesQuitAndItQuits) {
    test::TempDir t;
    RunOnBus run;
    ASSERT_NO_FATAL_FAILURE(run.start(t.path(), display, {{"NORVIK_LOG", "debug"}}));
    test::ChildProcess& p = *run.program;
    const auto logged = [&](const std::string& text, int times = 1) {
        return test::wait_until([&] { return log_count(run.log, text) >= times; }, test::kStartLimit);
    };
    ASSERT_TRUE(logged("area di notifica: nessun host StatusNotifier")) << test::read_file(run.log);
    const std::string pet = pet_window(display, p.pid());
    ASSERT_FALSE(pet.empty());
    const OwnDisplay own = open_own_display(display);
    Display* keys = own.get();
    ASSERT_NE(keys, nullptr);

    // No tray: the tray's quit joins the pet menu, last.
    ASSERT_TRUE(open_pet_menu(display, pet, keys, run.log, 1)) << test::read_file(run.log);
    EXPECT_EQ(pet_menus(run.log).back(), std::string(kDesignedPetMenu) + ", —, quit");
    press(keys, {XK_Escape});

    // A tray host appears: the pet menu is as designed again.
    {
        test::StandInTrayHost host("unix:path=" + run.bus.string());
        ASSERT_TRUE(test::wait_until([&] { return host.owns_name(); }, 60s));
        ASSERT_TRUE(logged("area di notifica: host StatusNotifier presente")) << test::read_file(run.log);
        ASSERT_TRUE(test::wait_until([&] { return !pointer_held_elsewhere(keys); }, 60s));
        ASSERT_TRUE(open_pet_menu(display, pet, keys, run.log, 2)) << test::read_file(run.log);
        EXPECT_EQ(pet_menus(run.log).back(), kDesignedPetMenu);
        press(keys, {XK_Escape});
        EXPECT_FALSE(host.items().empty()) << "the icon registered with the tray";
    }

    // It goes away again: the last item of the menu, Quit, ends the program.
    ASSERT_TRUE(logged("area di notifica: nessun host StatusNotifier", 2)) << test::read_file(run.log);
    ASSERT_TRUE(test::wait_until([&] { return !pointer_held_elsewhere(keys); }, 60s));
    ASSERT_TRUE(open_pet_menu(display, pet, keys, run.log, 3)) << test::read_file(run.log);
    EXPECT_EQ(pet_menus(run.log).back(), std::string(kDesignedPetMenu) + ", —, quit");
    press(keys, {XK_Up});
    press(keys, {XK_Return});
    EXPECT_EQ(p.wait(test::kStartLimit), 0);
    EXPECT_TRUE(test::log_contains(run.log, "Norvik chiusa"));
}

TEST_F(OnDisplay, HidingWithNoTraySaysTheWayBackAndANewStartOrTheShortcutBringsThePetBack) {
    test::TempDir t;
    RunOnBus run;
    ASSERT_NO_FATAL_FAILURE(run.start(t.path(), display, {{"NORVIK_LOG", "debug"}}, true));
    test::ChildProcess& p = *run.program;
    const auto logged = [&](const std::string& text) {
        return test::wait_until([&] { return test::log_contains(run.log, text); }, test::kStartLimit);
    };
    ASSERT_TRUE(logged("area di notifica: nessun host StatusNotifier")) << test::read_file(run.log);
    ASSERT_TRUE(logged("scorciatoia della chat: Ctrl+Alt+F")) << test::read_file(run.log);
    const std::string pet = pet_window(display, p.pid());
    ASSERT_FALSE(pet.empty());
    const OwnDisplay own = open_own_display(display);
    Display* keys = own.get();
    ASSERT_NE(keys, nullptr);
    const auto pet_shown = [&] {
        const auto shown = visible_norvik_windows(display, p.pid());
        return std::ranges::find(shown, pet) != shown.end();
    };

    const std::string hidden = "zirla nascosta senza area di notifica: Mi nascondo: per richiamarmi riapri Norvik o "
                               "premi Ctrl+Alt+F.";
    // Hide is the item above the separator and Quit.
    const auto hide = [&](int nth) {
        ASSERT_TRUE(test::wait_until([&] { return !pointer_held_elsewhere(keys); }, 60s));
        ASSERT_TRUE(open_pet_menu(display, pet, keys, run.log, nth)) << test::read_file(run.log);
        press(keys, {XK_Up});
        press(keys, {XK_Up});
        press(keys, {XK_Return});
        ASSERT_TRUE(test::wait_until([&] { return log_count(run.log, hidden) >= nth; }, test::kStartLimit))
            << test::read_file(run.log);
        ASSERT_TRUE(test::wait_until([&] { return !pet_shown(); }, 60s));
    };
    ASSERT_NO_FATAL_FAILURE(hide(1));

    // Started again, as the bubble said: the first run shows its pet.
    test::ChildProcess second({run.exe.string()}, run.env);
    EXPECT_EQ(second.wait(test::kStartLimit), 0) << second.stderr_text();
    ASSERT_TRUE(logged("Norvik avviata di nuovo")) << test::read_file(run.log);
    ASSERT_TRUE(test::wait_until(pet_shown, 60s));

    // Hidden again, the chat shortcut, the bubble's other way, brings it
    // back with the chat bar.
    ASSERT_NO_FATAL_FAILURE(hide(2));
    press(keys, {XK_Control_L, XK_Alt_L, XK_f});
    ASSERT_TRUE(logged("scorciatoia: apro la chat")) << test::read_file(run.log);
    EXPECT_TRUE(test::wait_until(pet_shown, 60s));
    // Its first opening shows the window made with its page at the start.
    EXPECT_TRUE(logged("finestra chat preparata")) << test::read_file(run.log);
    EXPECT_TRUE(logged("finestra chat riaperta")) << test::read_file(run.log);

    p.signal(SIGTERM);
    EXPECT_EQ(p.wait(test::kStartLimit), 0);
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
    auto facility = platform::install_global_shortcuts(
        [&](bool pressed, std::unique_ptr<platform::KeyboardCatch>) { ++(pressed ? presses : releases); });
    ASSERT_TRUE(facility) << facility.error();
    ASSERT_TRUE((*facility)->take("Ctrl+Alt+K"));

    const OwnDisplay own = open_own_display(display);
    Display* keys = own.get();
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
}

}  // namespace
}  // namespace norvik::desktop
