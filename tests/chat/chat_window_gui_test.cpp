// The chat bar in the real shell on the test display (Xvfb, openbox,
// xcompmgr): opened beside nothing, its page answers a message typed into it
// through the real commands, asks for its height, and closes; and beside the
// real pet, read back from the X server as its answers grow and shrink it.
// The keys typed around its opening are followed to where each one lands;
// with NORVIK_TEST_BARE_DESKTOP set the tests run on a desktop of their own
// with no compositing manager.
#include <gtk/gtk.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/use_future.hpp>
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <thread>

#include "chat/chat_commands.h"
#include "chat/chat_events.h"
#include "chat/window/shell_chat_windows.h"
#include "llm/llm_runtime.h"
#include "pet/operations.h"
#include "pet/page/page_commands.h"
#include "pet/places/beside.h"
#include "pet/window/pet_runtime.h"
#include "platform/display_time.h"
#include "platform/global_shortcut.h"
#include "platform/keyboard_catch.h"
#include "platform/x_test_display.h"
#include "shell/bare_desktop.h"
#include "shell/gui_support.h"
#include "support/child_process.h"
#include "support/log_capture.h"
#include "support/own_children.h"
#include "support/test_env.h"

// Xlib's macros (None, Status...) come last.
#include <gdk/gdkx.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace norvik::test {
namespace {

using namespace std::chrono_literals;

// A desktop without a compositing manager for the whole run, when asked.
class BareDesktopWhenAsked : public ::testing::Environment {
public:
    void SetUp() override {
        const char* asked = std::getenv("NORVIK_TEST_BARE_DESKTOP");
        if (!asked || std::string_view(asked) != "1") return;
        auto started = OwnBareDesktop::start();
        ASSERT_TRUE(started) << started.error();
        desktop_ = std::move(*started);
    }
    void TearDown() override { desktop_.reset(); }

private:
    std::unique_ptr<OwnBareDesktop> desktop_;
};
[[maybe_unused]] const auto* const bare_desktop = ::testing::AddGlobalTestEnvironment(new BareDesktopWhenAsked);

class ChatBarOnScreen : public ShellFixture {
protected:
    void SetUp() override {
        // Keys wait for the bar as long as a loaded machine may take to show
        // it, unless a test bounds them more tightly.
        if (!typing_catch_longest) typing_catch_longest = 60s;
        ShellFixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        if (std::getenv("NORVIK_TEST_BARE_DESKTOP")) {
            ASSERT_TRUE(OwnBareDesktop::window_manager_ready(30s));
            ASSERT_FALSE(gdk_screen_is_composited(gdk_screen_get_default()));
        }
        if (IsSkipped() || HasFatalFailure()) return;
        // The program starts its keyboard helper as it installs its
        // shortcut, long before anyone asks to hold the keyboard; a test
        // asks at once, so it waits for the helper first.
        ASSERT_TRUE(wait_until([] { return platform::catch_keyboard(1ms).has_value(); }, 30s));
        set_ui_language(Language::it);
        windows = std::make_unique<chat::ShellChatWindows>(*shell);
        LlmRuntimeOptions o;
        o.server_path = tmp->path() / "no-llama-server";
        llm = std::make_unique<LlmRuntime>(*runtime, o);
        app = std::make_shared<chat::ChatApp>(*runtime, *llm, *windows);
        app->accepted = accepted;
        chat::fill_default_seams(*app);
        states.manage(app);
        chat::register_chat_commands(*table);
    }
    void TearDown() override {
        shortcut.reset();
        app.reset();
        ShellFixture::TearDown();
        windows.reset();
        llm.reset();
    }
    // Runs a task on the runtime while the main loop turns.
    template <class T>
    T run(asio::awaitable<T> task) {
        auto future = asio::co_spawn(runtime->executor(), std::move(task), asio::use_future);
        EXPECT_TRUE(pump_until([&] { return future.wait_for(0s) == std::future_status::ready; }, 60s));
        return future.get();
    }

    // Whether the bar's field comes to hold `text`; what it holds.
    bool field_holds(const std::string& text) {
        return pump_until([&] {
            const auto value = try_eval("chat", "return document.querySelector('.bar input')?.value ?? null;");
            return value && *value == text;
        }, 60s);
    }
    nlohmann::json field() {
        return try_eval("chat", "return document.querySelector('.bar input').value;").value_or("?");
    }

    // The shortcut pressed and typing right after it: the keys reach the
    // field of the bar it opens, none the window that had the focus; the
    // next press closes the bar.
    template <class Keys>
    void type_into_a_bar_the_shortcut_opens_then_close_it(Keys& keys) {
        const std::string before = keys.typed_into_other();
        keys.press_shortcut();
        keys.type("ciao zirla");
        EXPECT_TRUE(field_holds("ciao zirla")) << field();
        EXPECT_EQ(keys.typed_into_other(), before);
        keys.press_shortcut();
        EXPECT_TRUE(pump_until([&] { return !shell->has_window("chat"); }, 60s));
    }

    // The chat shortcut (Ctrl+Alt+F) as the program wires it: a press hands
    // the keys held since it to the bar, then opens the bar or closes the
    // one there; a press heard once its hold has ended opens none.
    void install_chat_shortcut() {
        auto facility = platform::install_global_shortcuts(
            [this](bool pressed, std::unique_ptr<platform::KeyboardCatch> keys) {
                if (!pressed) {
                    ++shortcut_releases;
                    return;
                }
                ++shortcut_presses;
                const bool open = shell->has_window("chat");
                if (keys && keys->ended()) {
                    ++late_presses;
                    if (open) (void)chat::close_chat_bar(*app);
                    return;
                }
                windows->expect_typing(std::move(keys));
                if (open) (void)chat::close_chat_bar(*app);
                else asio::co_spawn(runtime->executor(), chat::open_chat_bar(app), asio::detached);
            },
            *typing_catch_longest);
        ASSERT_TRUE(facility) << facility.error();
        shortcut = std::move(*facility);
        ASSERT_TRUE(shortcut->take("Ctrl+Alt+F"));
    }

    std::unique_ptr<chat::ShellChatWindows> windows;
    std::unique_ptr<LlmRuntime> llm;
    std::shared_ptr<chat::ChatApp> app;
    std::unique_ptr<platform::GlobalShortcuts> shortcut;
    int shortcut_presses = 0;
    int shortcut_releases = 0;
    int late_presses = 0;
};

TEST_F(ChatBarOnScreen, OpensAnswersGrowsAndCloses) {
    const auto opened = run(chat::open_chat_bar(app));
    ASSERT_TRUE(opened) << opened.error();
    ASSERT_TRUE(shell->has_window("chat"));
    EXPECT_TRUE(llm->chat_bar_open.load());
    ASSERT_TRUE(wait_in_page("chat", "return document.querySelector('.bar input') !== null;", 60s));
    EXPECT_EQ(eval("chat", "return document.title;"), "Norvik – chat");

    // Typed and sent by the page itself; the answer comes back through chat-done.
    eval("chat", "const i = document.querySelector('.bar input'); i.value = '12*3+4';"
                 "i.dispatchEvent(new KeyboardEvent('keydown', {key: 'Enter', bubbles: true})); return true;");
    ASSERT_TRUE(wait_in_page("chat", "return document.querySelector('[role=status]').textContent === '12*3+4 = 40';", 60s));

    // A note line makes the panel appear, and the page asks for more room.
    const auto before = shell->window_rect("chat");
    ASSERT_TRUE(before);
    chat::emit_chat_results(*windows, chat::ChatResults{1, {}, false, std::string("una nota <b>qui</b>")});
    ASSERT_TRUE(pump_until([&] {
        const auto r = shell->window_rect("chat");
        return r && r->height > before->height;
    }, 30s));
    EXPECT_EQ(eval("chat", "return document.querySelector('.note-line').textContent;"), "una nota <b>qui</b>");

    // The page's close button: the window may go before the script's answer
    // gets back, so the answer is not asked for; the window's going is.
    (void)try_eval("chat", "setTimeout(() => document.querySelector('button[title=\"Chiudi (Esc)\"]').click()); return true;");
    ASSERT_TRUE(pump_until([&] { return !shell->has_window("chat"); }, 30s));
    EXPECT_FALSE(llm->chat_bar_open.load());

    // Opened again: a new window and a new generation.
    const auto reopened = run(chat::open_chat_bar(app));
    ASSERT_TRUE(reopened) << reopened.error();
    EXPECT_TRUE(shell->has_window("chat"));
    const auto generation = [&] {
        std::lock_guard lock(app->conversation.mutex);
        return app->conversation.bar_generation;
    };
    EXPECT_EQ(generation(), 2u);

    // Closed and opened at once: the old window is still there when the
    // opening starts, and the new bar is a window of its own, not the old one.
    ASSERT_TRUE(chat::close_chat_bar(*app));
    ASSERT_TRUE(shell->has_window("chat"));
    const auto opened_at_once = run(chat::open_chat_bar(app));
    ASSERT_TRUE(opened_at_once) << opened_at_once.error();
    EXPECT_EQ(generation(), 3u);
    EXPECT_TRUE(llm->chat_bar_open.load());
    ASSERT_TRUE(wait_in_page("chat", "return document.querySelector('.bar input') !== null;", 60s));
    EXPECT_EQ(shell->is_visible("chat"), std::optional<bool>(true));
}

// A keyboard of the test's own on the test display: its keys reach the
// window that has the focus, as a person's do.
class Keyboard {
public:
    Keyboard() : dpy_(XOpenDisplay(test_display().c_str())) {}
    ~Keyboard() {
        if (dpy_) XCloseDisplay(dpy_);
    }
    bool open() const { return dpy_ != nullptr; }
    bool has_focus(unsigned long xid) { return focus_within(dpy_, xid); }
    // Waits, without turning the program's main loop, until the window
    // manager has given `xid` the focus.
    bool wait_for_focus(unsigned long xid, std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            if (focus_within(dpy_, xid)) return true;
            g_usleep(5000);
        }
        return false;
    }
    // A small window of another program, given the keyboard focus: where
    // the display sends keys while no window of the program has it.
    bool focus_other_window() { return focus(other_, 20); }
    // The focus moved on without the user to a window inside the other
    // window, as a toolkit hands it to a window of its own once it hears it
    // has it.
    void move_focus_inside_other_window() {
        if (!inner_) {
            inner_ = XCreateSimpleWindow(dpy_, other_.window, 0, 0, 1, 1, 0, 0, 0);
            XMapWindow(dpy_, inner_);
        }
        XSetInputFocus(dpy_, inner_, RevertToParent, CurrentTime);
        XSync(dpy_, False);
    }
    // Moves the other window to (x, y) of the screen (its frame, under a
    // window manager), as a person drags it.
    bool move_other_window(int x, int y) {
        if (!shown(other_, 20)) return false;
        XMoveWindow(dpy_, other_.window, x, y);
        XSync(dpy_, False);
        return wait_until([&] {
            int at_x = 0, at_y = 0;
            Window child = 0;
            XTranslateCoordinates(dpy_, other_.window, DefaultRootWindow(dpy_), 0, 0, &at_x, &at_y, &child);
            return at_x >= x && at_x < x + 100 && at_y >= y && at_y < y + 100;
        }, 30s);
    }
    // A second one beside it, given the focus by a click as a person gives it.
    bool click_into_second_window() { return click_into(second_, 160); }
    // The second window, which has the focus, goes, as a program's window
    // closes on its own (a result shown for a moment); returns once the
    // window manager has given the focus back to the other window.
    bool close_second_window() {
        (void)typed_into(second_);
        if (second_.window) XDestroyWindow(dpy_, second_.window);
        second_.window = 0;
        XSync(dpy_, False);
        return wait_for_focus(other_.window, 30s);
    }
    // The same, the focus parked on a window the window manager does not
    // manage, as openbox parks it on a window of its own while it has none
    // to give (before it gives it back to the other window).
    bool close_second_window_parking_the_focus() {
        (void)typed_into(second_);
        if (!parking_) {
            XSetWindowAttributes a{};
            a.override_redirect = True;
            parking_ = XCreateWindow(dpy_, DefaultRootWindow(dpy_), -100, -100, 1, 1, 0, CopyFromParent, InputOutput,
                                     CopyFromParent, CWOverrideRedirect, &a);
            XMapWindow(dpy_, parking_);
        }
        XSetInputFocus(dpy_, parking_, RevertToPointerRoot, CurrentTime);
        if (second_.window) XDestroyWindow(dpy_, second_.window);
        second_.window = 0;
        XSync(dpy_, False);
        return true;
    }
    // A click into the other window, which has the focus already.
    bool click_into_other_window() { return click_into(other_, 20); }
    // Presses the chat shortcut, Ctrl+Alt+F, as a person does: the F held
    // for 120 ms (the display holds back this keyboard's next keys as long).
    void press_shortcut() {
        const KeyCode ctrl = XKeysymToKeycode(dpy_, XK_Control_L), alt = XKeysymToKeycode(dpy_, XK_Alt_L),
                      f = XKeysymToKeycode(dpy_, XK_f);
        XTestFakeKeyEvent(dpy_, ctrl, True, 0);
        XTestFakeKeyEvent(dpy_, alt, True, 0);
        XTestFakeKeyEvent(dpy_, f, True, 0);
        XTestFakeKeyEvent(dpy_, f, False, 120);
        XTestFakeKeyEvent(dpy_, alt, False, 0);
        XTestFakeKeyEvent(dpy_, ctrl, False, 0);
        XSync(dpy_, False);
    }
    // Types lower-case letters and spaces.
    void type(const std::string& text) {
        for (const char c : text) {
            const KeyCode code = XKeysymToKeycode(dpy_, c == ' ' ? XK_space : static_cast<KeySym>(c));
            XTestFakeKeyEvent(dpy_, code, True, 0);
            XTestFakeKeyEvent(dpy_, code, False, 0);
        }
        XSync(dpy_, False);
    }
    // Moves the pointer to (x, y) on the screen.
    void point_at(int x, int y) {
        XTestFakeMotionEvent(dpy_, -1, x, y, 0);
        XSync(dpy_, False);
    }
    // Presses and lets go the primary button over (x, y), the display
    // waiting `waits[i]` ms before the i-th of these events (presses at the
    // even places, releases at the odd ones; 0 for a person's quickest
    // clicks); the last press moves `drag` pixels before it lets go. Returns
    // once the display has made them all.
    void click(int x, int y, const std::vector<unsigned long>& waits, int drag = 0) {
        start_clicks(x, y, waits, drag);
        display_has_made_them();
    }
    // The same, returning at once: the display makes them at their pace
    // while the caller goes on.
    void start_clicks(int x, int y, const std::vector<unsigned long>& waits, int drag = 0) {
        XTestFakeMotionEvent(dpy_, -1, x, y, 0);
        for (std::size_t i = 0; i < waits.size(); ++i) {
            const bool press = i % 2 == 0;
            if (!press && drag && i + 1 == waits.size()) move_by(x, y, drag);
            XTestFakeButtonEvent(dpy_, 1, press, waits[i]);
        }
        XFlush(dpy_);
    }
    // Returns once the display has made every event asked for so far.
    void display_has_made_them() { XSync(dpy_, False); }
    // Presses the primary button over (x, y) and moves it `by` pixels to
    // the right, holding it; `release` lets go.
    void press_and_move(int x, int y, int by) {
        XTestFakeMotionEvent(dpy_, -1, x, y, 0);
        XTestFakeButtonEvent(dpy_, 1, True, 0);
        move_by(x, y, by);
        XSync(dpy_, False);
    }
    // Whether `xid`, or a window inside it, has the keyboard focus now.
    bool focused(unsigned long xid) { return focus_within(dpy_, xid); }
    // Whether no program holds the keyboard: this one could take it (and
    // lets it go at once).
    bool keyboard_free() {
        if (XGrabKeyboard(dpy_, DefaultRootWindow(dpy_), False, GrabModeAsync, GrabModeAsync, CurrentTime) != GrabSuccess) {
            return false;
        }
        XUngrabKeyboard(dpy_, CurrentTime);
        XSync(dpy_, False);
        return true;
    }
    void release() {
        XTestFakeButtonEvent(dpy_, 1, False, 0);
        XSync(dpy_, False);
    }
    // What the other windows have received of the typing so far.
    std::string typed_into_other() { return typed_into(other_); }
    std::string typed_into_second() { return typed_into(second_); }
    // Waits, without turning the program's main loop, until the other
    // window has received `count` more keys than it had in `before`.
    bool other_receives(const std::string& before, std::size_t count, std::chrono::milliseconds limit) {
        return wait_until([&] { return typed_into_other().size() >= before.size() + count; }, limit);
    }

private:
    struct Other {
        Window window = 0;
        std::string typed;
    };
    // The window made and shown at (x, 20) if it is not yet.
    bool shown(Other& w, int x) {
        if (!w.window) {
            w.window = XCreateSimpleWindow(dpy_, DefaultRootWindow(dpy_), x, 20, 120, 60, 0, 0, 0xffffff);
            XSelectInput(dpy_, w.window, KeyPressMask);
            // A window that takes the focus, as a program's text window does.
            XWMHints hints{};
            hints.flags = InputHint;
            hints.input = True;
            XSetWMHints(dpy_, w.window, &hints);
            XMapRaised(dpy_, w.window);
        }
        return wait_until([&] {
            XWindowAttributes a{};
            return XGetWindowAttributes(dpy_, w.window, &a) && a.map_state == IsViewable;
        }, 30s);
    }
    bool click_into(Other& w, int x) {
        if (!shown(w, x)) return false;
        // Where the window manager has put it.
        int at_x = 0, at_y = 0;
        Window child = 0;
        XRaiseWindow(dpy_, w.window);
        XTranslateCoordinates(dpy_, w.window, DefaultRootWindow(dpy_), 60, 30, &at_x, &at_y, &child);
        click(at_x, at_y, {0, 0});
        return wait_for_focus(w.window, 30s);
    }
    bool focus(Other& w, int x) {
        if (!shown(w, x)) return false;
        XSetInputFocus(dpy_, w.window, RevertToParent, CurrentTime);
        XSync(dpy_, False);
        return wait_for_focus(w.window, 30s);
    }
    void move_by(int x, int y, int by) {
        for (int d = 5; d <= by; d += 5) XTestFakeMotionEvent(dpy_, -1, x + d, y, 0);
    }
    std::string typed_into(Other& w) {
        XEvent e;
        while (w.window && XCheckWindowEvent(dpy_, w.window, KeyPressMask, &e)) {
            char text[8];
            KeySym sym = 0;
            const int n = XLookupString(&e.xkey, text, sizeof text, &sym, nullptr);
            w.typed.append(text, static_cast<std::size_t>(std::max(n, 0)));
        }
        return w.typed;
    }

    Display* dpy_;
    Other other_;
    Other second_;
    Window inner_ = 0;  // inside other_, taking no keys of its own
    Window parking_ = 0;  // unmanaged, taking no keys of its own
};

// Whether the keyboard's log tells of a hold of a second or more: one that
// ran to its bound (a minute in these tests), not one that ended as the
// window it waited for took the focus. The holds of a millisecond that ask
// whether the helper is there end at theirs.
bool a_hold_ran_a_second(const LogCapture& log) {
    constexpr std::string_view said = "tastiera trattenuta ";
    const std::string text = log.text();
    for (auto at = text.find(said); at != std::string::npos; at = text.find(said, at + said.size())) {
        if (std::strtoul(text.c_str() + at + said.size(), nullptr, 10) >= 1000) return true;
    }
    return false;
}

// Returns once the keyboard helper, holding the keys, has looked at where
// the focus is since the call: it answers the program between two looks, and
// refuses a hold asked for while it holds one. False if it held none.
bool keys_helper_has_looked_at_the_focus() {
    for (int asked = 0; asked < 2; ++asked) {
        if (platform::catch_keyboard(1ms)) return false;
    }
    return true;
}

// Lets the program read every event the display has made so far: after the
// round trip the toolkit has them all, and handles them.
void let_the_program_see_the_input() {
    gdk_display_sync(gdk_display_get_default());
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

// Keys typed as soon as the bar has the focus reach its field, in order,
// though its page has not started yet (the program's main loop, which serves
// the page, does not turn before they are typed); the bar closed keeps its
// page, reset, and shows it again at once, taking keys the same way.
TEST_F(ChatBarOnScreen, KeysTypedBeforeThePageStartedReachTheField) {
    Keyboard keys;
    ASSERT_TRUE(keys.open());
    const auto open_and_type = [&](const std::string& text) {
        // The opening's window steps, as the chat makes them, on this thread.
        ASSERT_TRUE(windows->create([] {}));
        ASSERT_TRUE(windows->show());
        ASSERT_TRUE(windows->focus());
        gdk_display_flush(gdk_display_get_default());
        ASSERT_TRUE(keys.wait_for_focus(*shell->x11_window("chat"), 30s));
        keys.type(text);
    };

    open_and_type("buongiorno zirla");
    EXPECT_TRUE(field_holds("buongiorno zirla")) << field();
    // What the bar showed goes with it.
    (void)windows->emit("wisp://chat-done",
                        chat::plain_json(chat::chat_done_json(0, "fatto", {}, std::string("un testo pronto"))));
    ASSERT_TRUE(wait_in_page("chat", "return !document.querySelector('.panel').hidden;"));
    eval("chat", "window.sameDocument = true; return true;");
    ASSERT_TRUE(windows->destroy());
    ASSERT_TRUE(pump_until([&] { return !shell->has_window("chat"); }, 30s));

    open_and_type("ancora");
    EXPECT_TRUE(field_holds("ancora")) << field();
    EXPECT_EQ(eval("chat", "return window.sameDocument === true && document.querySelector('.panel').hidden;"), true);
}

// The bar's page process ends right after the bar was asked for (a crash,
// the system short of memory): the page starts again in a new process, and
// the keys typed meanwhile reach its field, in order, none of them lost.
TEST_F(ChatBarOnScreen, KeysHeldForABarWhosePageStartsAgainReachItsNewPageInOrder) {
    Keyboard keys;
    ASSERT_TRUE(keys.open());
    // The bar opened once, its page kept.
    ASSERT_TRUE(run(chat::open_chat_bar(app)));
    ASSERT_TRUE(wait_in_page("chat", "return document.querySelector('.bar input') !== null;", 60s));
    ASSERT_TRUE(chat::close_chat_bar(*app));
    ASSERT_TRUE(pump_until([&] { return !shell->has_window("chat"); }, 30s));

    ASSERT_TRUE(keys.focus_other_window());
    windows->expect_typing();
    keys.type("ciao zirla");
    // The opening's window steps, as the chat makes them, on this thread;
    // the page's process ends before the main loop turns.
    ASSERT_TRUE(windows->create([] {}));
    ASSERT_TRUE(windows->show());
    ASSERT_TRUE(shell->restart_page("chat"));
    ASSERT_TRUE(windows->focus());
    EXPECT_TRUE(field_holds("ciao zirla")) << field();
    EXPECT_EQ(keys.typed_into_other(), "");
}

// Keys typed right after the bar is asked for, while another window has
// the focus and the bar is still to be made, shown and focused, reach its
// field in order: the first time, and again with its page kept from before.
// The request is made as the chat shortcut makes it, on the main thread,
// and the keys are typed at once, before the main loop turns again.
TEST_F(ChatBarOnScreen, KeysTypedRightAfterTheRequestReachTheField) {
    Keyboard keys;
    ASSERT_TRUE(keys.open());
    const auto ask_and_type = [&](const std::string& text) {
        ASSERT_TRUE(keys.focus_other_window());
        windows->expect_typing();
        keys.type(text);
        const auto opened = run(chat::open_chat_bar(app));
        ASSERT_TRUE(opened) << opened.error();
    };

    ask_and_type("ciao zirla");
    EXPECT_TRUE(field_holds("ciao zirla")) << field();
    // Typing goes on in the bar itself once it has the focus, after the
    // caught keys.
    ASSERT_TRUE(keys.wait_for_focus(*shell->x11_window("chat"), 30s));
    keys.type(" come va");
    EXPECT_TRUE(field_holds("ciao zirla come va")) << field();

    ASSERT_TRUE(chat::close_chat_bar(*app));
    ASSERT_TRUE(pump_until([&] { return !shell->has_window("chat"); }, 30s));
    ask_and_type("di nuovo");
    EXPECT_TRUE(field_holds("di nuovo")) << field();
}

// The bar's window made with its page before its first opening, as the
// program does at its start: the first opening shows that page, which
// listens already, as later openings do, and the keys typed right after the
// request reach its field.
TEST_F(ChatBarOnScreen, KeysTypedRightAfterTheFirstRequestReachTheBarKeptReady) {
    Keyboard keys;
    ASSERT_TRUE(keys.open());
    windows->keep_ready();
    ASSERT_TRUE(pump_until([&] { return shell->kept_page_listens_for_test("chat", chat::event::chat_done); }, 60s));
    ASSERT_TRUE(keys.focus_other_window());
    windows->expect_typing();
    keys.type("ciao zirla");
    // The opening's window steps, as the chat makes them, on this thread.
    ASSERT_TRUE(windows->create([] {}));
    EXPECT_TRUE(shell->page_listens("chat", chat::event::chat_done));
    ASSERT_TRUE(windows->show());
    ASSERT_TRUE(windows->focus());
    EXPECT_TRUE(field_holds("ciao zirla")) << field();
    EXPECT_EQ(keys.typed_into_other(), "");
}

// The chat shortcut pressed as a person presses it, and typing right after
// it, before the program has even heard of the press: the keys wait for the
// bar it opens and reach its field, in order, none of them the window that
// had the focus. The next press closes the bar. Every press and every
// release reaches the shortcut's handler, round after round, and every
// press does what it should.
TEST_F(ChatBarOnScreen, TheShortcutHoldsTheKeysForTheBarItOpensRoundAfterRound) {
    Keyboard keys;
    ASSERT_TRUE(keys.open());
    ASSERT_NO_FATAL_FAILURE(install_chat_shortcut());
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(keys.focus_other_window());
        ASSERT_NO_FATAL_FAILURE(type_into_a_bar_the_shortcut_opens_then_close_it(keys));
        EXPECT_TRUE(pump_until([&] { return shortcut_releases == 2 * round; }, 30s));
        EXPECT_EQ(shortcut_presses, 2 * round);
        ASSERT_FALSE(HasFailure());
    }
}

// While the keys typed after the shortcut wait for the bar, the focus moves
// on without the user: inside the window that had it (a toolkit hands it to
// a window of its own when it hears late, on a busy loop, that it has it),
// or, as the window that had it closes on its own (a tidy-up's result
// window, shown for a moment after the user's click into it), to the window
// the window manager picks, perhaps after a moment on a window of its own
// where it parks the focus, or left there. None is a window the user chose:
// the keys go on waiting for the bar and reach its field as it takes the
// focus, none another window.
TEST_F(ChatBarOnScreen, TheShortcutHoldsTheKeysWhileTheFocusMovesWhereNobodyChose) {
    Keyboard keys;
    ASSERT_TRUE(keys.open());
    ASSERT_NO_FATAL_FAILURE(install_chat_shortcut());
    struct Move {
        const char* name;
        std::function<bool()> focus;  // gives the focus to the window that has it at the press
        std::function<bool()> move;
    };
    const Move moves[] = {
        {"inside the window that had it", [&] { return keys.focus_other_window(); },
         [&] {
             keys.move_focus_inside_other_window();
             return true;
         }},
        {"to another window as the one that had it closes",
         [&] { return keys.focus_other_window() && keys.click_into_second_window(); },
         [&] { return keys.close_second_window(); }},
        {"to another window as the one that had it closes, parked on no window meanwhile",
         [&] { return keys.focus_other_window() && keys.click_into_second_window(); },
         [&] {
             // Parked until the keyboard helper has looked (openbox parks it
             // for a moment the helper sees only now and then).
             return keys.close_second_window_parking_the_focus() && keys_helper_has_looked_at_the_focus() &&
                    keys.focus_other_window();
         }},
        {"to no window as the one that had it closes, until the bar takes it",
         [&] { return keys.focus_other_window() && keys.click_into_second_window(); },
         [&] { return keys.close_second_window_parking_the_focus(); }},
    };
    // The keys go as the bar takes the focus, not at the hold's bound (a
    // minute here; the holds of a millisecond that ask whether the helper
    // is there end at theirs).
    LogCapture log({"norvik_lib::keyboard"});
    const auto a_hold_ran_to_its_bound = [&] { return a_hold_ran_a_second(log); };
    int presses = 0;
    for (const Move& m : moves) {
        SCOPED_TRACE(m.name);
        ASSERT_TRUE(m.focus());
        const std::string before = keys.typed_into_other();
        const std::string before_second = keys.typed_into_second();
        keys.press_shortcut();
        // The hold has begun once the program hears of the press; the bar
        // the press asks for waits for the main loop, which stands here.
        ASSERT_TRUE(pump_until([&] { return shortcut_presses == presses + 1; }, 30s));
        ASSERT_TRUE(m.move());
        keys.type("ciao zirla");
        EXPECT_TRUE(field_holds("ciao zirla")) << field() << " / the other window: " << keys.typed_into_other();
        EXPECT_EQ(keys.typed_into_other(), before);
        EXPECT_EQ(keys.typed_into_second(), before_second);
        EXPECT_FALSE(a_hold_ran_to_its_bound()) << log.text();

        keys.press_shortcut();
        EXPECT_TRUE(pump_until([&] { return !shell->has_window("chat"); }, 60s));
        presses += 2;
        ASSERT_FALSE(HasFailure());
    }
}

// The keys held for a bar on its way while the program's main loop stands
// still (a busy machine, a stalled request).
class ChatBarOnAStalledLoop : public ChatBarOnScreen {
protected:
    void SetUp() override {
        typing_catch_longest = 500ms;
        ChatBarOnScreen::SetUp();
    }
};

// A catch the stalled program cannot end ends on its own clock: the keys
// typed meanwhile reach the window that has the focus, in order, while the
// loop still stands; none is kept back and none is lost. The shortcut's
// press, heard once the loop turns again, comes with its hold over: it opens
// no bar, which would take what the user types next there.
TEST_F(ChatBarOnAStalledLoop, KeysHeldForTheBarGoOnToTheFocusOnTheirOwnClock) {
    Keyboard keys;
    ASSERT_TRUE(keys.open());
    ASSERT_NO_FATAL_FAILURE(install_chat_shortcut());
    struct Request {
        const char* name;
        std::function<void()> ask;
        bool pressed;
    };
    const Request requests[] = {
        {"the bar asked for (the pet's double click, the menu)", [&] { windows->expect_typing(); }, false},
        {"the shortcut", [&] { keys.press_shortcut(); }, true},
    };
    for (const Request& r : requests) {
        SCOPED_TRACE(r.name);
        ASSERT_TRUE(keys.focus_other_window());
        const std::string before = keys.typed_into_other();
        r.ask();
        keys.type("ciao");
        // The test's thread is the program's main loop: it does not turn here.
        EXPECT_TRUE(keys.other_receives(before, 4, 30s));
        EXPECT_EQ(keys.typed_into_other(), before + "ciao");
        if (r.pressed) {
            ASSERT_TRUE(pump_until([&] { return shortcut_presses == 1; }, 30s));
            EXPECT_EQ(late_presses, 1);
            EXPECT_FALSE(shell->has_window("chat"));
        }
        EXPECT_EQ(keys.typed_into_other(), before + "ciao");
    }
}

// Keys held for a window on its way while the program is stopped (SIGSTOP,
// as a debugger or Ctrl+Z stops it) from a program that holds them as
// Norvik does (keyboard_probe.cpp): the keyboard comes free within the
// hold's bound, and every key typed meanwhile reaches the window that has
// the focus, in order. A hold kept by the program itself lasted as long as
// the stop; a shortcut pressed during the stop froze the desktop's keyboard
// until the program went on.
class AProgramHoldingTheKeys : public ChatBarOnScreen {};

TEST_F(AProgramHoldingTheKeys, LetsThemGoWithinTheBoundWhileStoppedToTheFocusInOrder) {
    constexpr auto bound = 1500ms;
    // The bound and room for a machine with two busy cores; a stop lasts
    // longer than this, and the keys come when it ends.
    constexpr auto generous = bound + 4s;
    Keyboard keys;
    ASSERT_TRUE(keys.open());
    enum class When { after_the_press, before_the_press };
    struct Case {
        const char* name;
        const char* mode;
        const char* says;
        std::optional<When> shortcut;
    };
    const Case cases[] = {
        {"a hold started by the shortcut", "shortcut", "ready", When::after_the_press},
        {"a hold started by a confirmed double click", "catch", "held", std::nullopt},
        {"the shortcut pressed while the program is stopped", "shortcut", "ready", When::before_the_press},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(keys.focus_other_window());
        const std::string before = keys.typed_into_other();
        ChildProcess probe({NORVIK_KEYBOARD_PROBE, c.mode, std::to_string(bound.count())});
        const auto said = [&](const std::string& line) {
            return probe.stderr_text().find(line + "\n") != std::string::npos;
        };
        ASSERT_TRUE(wait_until([&] { return said(c.says); }, 30s)) << probe.stderr_text();
        auto since = std::chrono::steady_clock::now();
        if (c.shortcut == When::after_the_press) {
            keys.press_shortcut();
            ASSERT_TRUE(wait_until([&] { return said("press"); }, 30s)) << probe.stderr_text();
            since = std::chrono::steady_clock::now();
        }
        probe.signal(SIGSTOP);
        if (c.shortcut == When::before_the_press) {
            since = std::chrono::steady_clock::now();
            keys.press_shortcut();
        }
        keys.type("ciao");
        EXPECT_TRUE(keys.other_receives(before, 4, 30s));
        const auto free_after = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - since);
        EXPECT_EQ(keys.typed_into_other(), before + "ciao");
        EXPECT_LT(free_after, generous);
        std::cout << c.name << ": the keys reached the focus " << free_after.count() << " ms into the hold\n";
        probe.signal(SIGCONT);
        // The press and its release both reach the shortcut's handler once
        // the program goes on; a press made during the stop comes with its
        // hold over, which no bar may count on.
        if (c.shortcut) {
            const char* press = c.shortcut == When::before_the_press ? "press late" : "press";
            EXPECT_TRUE(wait_until([&] { return said(press) && said("release"); }, 30s)) << probe.stderr_text();
        }
        EXPECT_EQ(keys.typed_into_other(), before + "ciao");
        ASSERT_FALSE(HasFailure());
    }
}

// The keyboard helpers this program runs now, by process number.
std::vector<int> keyboard_helpers() {
    std::vector<int> found;
    for (const auto& child : test::own_children_named("norvik-keys")) {
        if (child.state != 'Z') found.push_back(child.pid);
    }
    return found;
}

// The keyboard helper that held the shortcut goes (killed, crashed, out of
// memory) or stops answering (stopped): a shortcut pressed while a stopped
// one still holds its grab freezes the desktop's keyboard only until the
// program ends that helper, within the hold's bound, and the keys typed
// meanwhile reach the window that has the focus, in order. A new helper
// takes the shortcut again, which says so in the log, and the shortcut
// holds the keys for the bar it opens as before.
TEST_F(ChatBarOnScreen, TheShortcutComesBackWithANewKeyboardHelper) {
    Keyboard keys;
    ASSERT_TRUE(keys.open());
    ASSERT_NO_FATAL_FAILURE(install_chat_shortcut());
    LogCapture log({"norvik_lib::keyboard"});
    struct Ending {
        const char* name;
        int signal;
        bool press_meanwhile;
    };
    const Ending endings[] = {
        {"killed", SIGKILL, false},
        {"stopped", SIGSTOP, true},
    };
    std::size_t taken_again = 0;
    for (const Ending& e : endings) {
        SCOPED_TRACE(e.name);
        std::vector<int> helpers;
        ASSERT_TRUE(wait_until([&] { return (helpers = keyboard_helpers()).size() == 1; }, 30s));
        const int old = helpers.front();
        ASSERT_TRUE(keys.focus_other_window());
        const int presses = shortcut_presses;
        ::kill(old, e.signal);
        if (e.press_meanwhile) {
            const std::string before = keys.typed_into_other();
            keys.press_shortcut();
            keys.type("ciao");
            EXPECT_TRUE(keys.other_receives(before, 4, 30s));
            EXPECT_EQ(keys.typed_into_other(), before + "ciao");
        }
        ASSERT_TRUE(pump_until([&] {
            return log.count("scorciatoia ripresa dall'aiuto della tastiera riavviato") > taken_again;
        }, 60s)) << log.text();
        ++taken_again;
        helpers = keyboard_helpers();
        EXPECT_TRUE(std::find(helpers.begin(), helpers.end(), old) == helpers.end());

        ASSERT_NO_FATAL_FAILURE(type_into_a_bar_the_shortcut_opens_then_close_it(keys));
        // The press the stopped helper took is never heard.
        EXPECT_TRUE(pump_until([&] { return shortcut_presses == presses + 2; }, 30s));
        ASSERT_FALSE(HasFailure());
    }
    EXPECT_TRUE(log.contains("non risponde da")) << log.text();
}

// A helper that never says it is ready holds nobody who asks for the
// keyboard meanwhile: the first catch fails at once, and the keyboard is
// held again once a helper started after it is ready.
TEST_F(AProgramHoldingTheKeys, AHelperThatNeverSaysItIsReadyHoldsNobodyAndAnotherOneComes) {
    const auto dir = tmp->path() / "late";
    std::filesystem::create_directories(dir);
    std::filesystem::copy_file(NORVIK_KEYBOARD_PROBE, dir / "keyboard_probe");
    std::filesystem::copy_file(std::filesystem::path(NORVIK_KEYBOARD_PROBE).parent_path() / "norvik-keys",
                               dir / "norvik-keys-real");
    {
        // The first one started never speaks; the next ones are the helper.
        std::ofstream script(dir / "norvik-keys");
        script << "#!/bin/sh\n"
                  "here=$(dirname \"$0\")\n"
                  "if [ ! -e \"$here/started\" ]; then : > \"$here/started\"; exec sleep 600; fi\n"
                  "exec \"$here/norvik-keys-real\"\n";
    }
    std::filesystem::permissions(dir / "norvik-keys", std::filesystem::perms::owner_all);
    ChildProcess probe({(dir / "keyboard_probe").string(), "catch", "1000"});
    const auto said = [&](const std::string& line) { return probe.stderr_text().find(line) != std::string::npos; };
    ASSERT_TRUE(wait_until([&] { return said("held\n"); }, 60s)) << probe.stderr_text();
    EXPECT_TRUE(said("not yet: the keyboard helper is not ready\n")) << probe.stderr_text();
}

// A program whose keyboard helper ends and comes again while the program
// ends (keyboard_probe.cpp, "end") still ends: the side processes' launcher
// outlives the keeper of the helper, so the keeper never starts a helper
// through a launcher that has gone.
TEST_F(AProgramHoldingTheKeys, EndsWhileItsHelperKeeperIsPutAway) {
    ChildProcess probe({NORVIK_KEYBOARD_PROBE, "end", "1000"});
    EXPECT_EQ(probe.wait(60s), 0) << probe.stderr_text();
    EXPECT_NE(probe.stderr_text().find("held\n"), std::string::npos) << probe.stderr_text();
}

// A program whose keyboard helper is missing beside it still has its
// shortcut: each press and release reaches the handler, with no hold, and
// the keys typed after it go on to the window that has the focus at once.
TEST_F(AProgramHoldingTheKeys, WithoutItsHelperHoldsNoKeyOnItsShortcut) {
    Keyboard keys;
    ASSERT_TRUE(keys.open());
    ASSERT_TRUE(keys.focus_other_window());
    const auto alone = tmp->path() / "keyboard_probe";
    std::filesystem::copy_file(NORVIK_KEYBOARD_PROBE, alone);
    // A bound far beyond the test's waits: a hold made anyway would show.
    ChildProcess probe({alone.string(), "shortcut", "600000"});
    const auto said = [&](const std::string& line) { return probe.stderr_text().find(line + "\n") != std::string::npos; };
    ASSERT_TRUE(wait_until([&] { return said("ready"); }, 30s)) << probe.stderr_text();
    keys.press_shortcut();
    keys.type("ciao");
    EXPECT_TRUE(keys.other_receives("", 4, 30s));
    EXPECT_EQ(keys.typed_into_other(), "ciao");
    EXPECT_TRUE(wait_until([&] { return said("press") && said("release"); }, 30s)) << probe.stderr_text();
}

// A card's button ("Apri", "Mostra nella cartella") starts another program,
// whose window takes the keyboard focus as it comes: the bar takes it back,
// and what the user types next reaches its field. A window the user clicks
// into after the button, one that was there already, keeps the focus.
TEST_F(ChatBarOnScreen, AfterAClickOnACardsButtonTheFocusComesBackToTheField) {
    LogCapture log({"norvik_lib::shell"});
    Keyboard keys;
    ASSERT_TRUE(keys.open());
    XTestDisplay x;
    ASSERT_TRUE(x.open());
    ASSERT_TRUE(keys.focus_other_window());
    ASSERT_TRUE(run(chat::open_chat_bar(app)));
    const unsigned long bar = *shell->x11_window("chat");
    ASSERT_TRUE(pump_until([&] { return keys.has_focus(bar); }, 30s));
    // The two apart, wherever the window manager put them.
    ASSERT_TRUE(keys.move_other_window(40, 40));
    ASSERT_TRUE(shell->move_window("chat", 700, 400));
    ASSERT_TRUE(pump_until([&] {
        const auto at = x.rect(bar);
        return at && at->x == 700 && at->y == 400;
    }, 30s));
    // The card's program: a window of its own, or none (it failed quietly).
    // Shared with the program's handler, which a click the display makes
    // late may still call after a failed check has ended the test.
    struct Opening {
        std::vector<std::unique_ptr<ChildProcess>> started;
        bool shows_a_window = true;
        int count = 0;
    };
    const auto opening = std::make_shared<Opening>();
    app->tidy.open_document = [opening](std::int64_t) -> asio::awaitable<chat::VoidResult> {
        ++opening->count;
        if (opening->shows_a_window) {
            opening->started.push_back(std::make_unique<ChildProcess>(
                std::vector<std::string>{NORVIK_X_WINDOW, "viewer", "300", "300", "400", "300"}));
        }
        co_return chat::VoidResult{};
    };
    const search::Hit hit{search::HitKind::Document, 7, "Fattura luce", "bollette", std::nullopt};
    chat::emit_chat_results(*windows, chat::ChatResults{0, {hit}, false, std::nullopt});
    // The card's first button once the bar has grown to show it, the page
    // is laid out at the bar's new size and the display shows the button: it
    // may have the window grown while the page still stands at its old size,
    // where the button is somewhere else, and without a compositing manager
    // the window shows (and takes clicks on) only what it has drawn.
    std::pair<int, int> button;
    ASSERT_TRUE(pump_until([&] {
        const auto b = try_eval("chat",
                                "const e = document.querySelector('.card-actions button');"
                                "const r = e?.getBoundingClientRect();"
                                "if (!r) return null;"
                                "const cx = r.x + r.width / 2, cy = r.y + r.height / 2;"
                                "return [cx, cy, r.top, r.bottom, innerWidth, innerHeight,"
                                "        document.elementFromPoint(cx, cy)?.closest('button') === e];");
        const auto at = x.rect(bar);
        if (!b || !b->is_array() || !at || !(*b)[6].get<bool>()) return false;
        const double per_page_pixel = at->width / (*b)[4].get<double>();
        if (std::abs((*b)[5].get<double>() * per_page_pixel - at->height) > 1.5) return false;
        if ((*b)[2].get<double>() < 0 || (*b)[3].get<double>() > (*b)[5].get<double>()) return false;
        const int bx = static_cast<int>((*b)[0].get<double>() * per_page_pixel);
        const int by = static_cast<int>((*b)[1].get<double>() * per_page_pixel);
        if (const auto parts = x.shown_parts(bar); parts && std::ranges::none_of(*parts, [&](const platform::Rect& r) {
                return bx >= r.x && bx < r.x + r.width && by >= r.y && by < r.y + r.height;
            })) {
            return false;
        }
        button = {at->x + bx, at->y + by};
        return true;
    }, 30s));

    // What the page heard of the click, for a failure to show.
    (void)try_eval("chat", "window.heard = [];"
                           "for (const t of ['mousedown', 'mouseup', 'click'])"
                           "  addEventListener(t, e => heard.push(`${t} ${e.clientX},${e.clientY} ${e.target.tagName}`), true);"
                           "return true;");
    keys.click(button.first, button.second, {0, 0});
    ASSERT_TRUE(pump_until([&] { return opening->count == 1; }, 30s))
        << "clicked at " << button.first << "," << button.second << "; the bar at " << x.rect(bar).value_or(platform::Rect{}).x
        << "," << x.rect(bar).value_or(platform::Rect{}).y
        << "; the page heard: " << try_eval("chat", "return heard.join('; ');").value_or("?").dump() << "\n"
        << log.text();
    // The viewer's window came and took the focus, which the bar took back.
    EXPECT_TRUE(pump_until([&] { return log.contains("riprendo il fuoco dalla finestra appena comparsa"); }, 30s));
    EXPECT_TRUE(pump_until([&] { return keys.has_focus(bar); }, 30s));
    keys.type("ciao");
    EXPECT_TRUE(field_holds("ciao")) << field();

    opening->shows_a_window = false;
    // The button is there again once its first work is done.
    ASSERT_TRUE(wait_in_page("chat", "return document.querySelector('.card-actions button')?.disabled === false;", 30s));
    keys.click(button.first, button.second, {0, 0});
    ASSERT_TRUE(pump_until([&] { return opening->count == 2; }, 30s));
    ASSERT_TRUE(keys.click_into_other_window());
    // The bar has heard it lost the focus, and left it there.
    const auto bar_active = [&] {
        GdkWindow* gdk = gdk_x11_window_lookup_for_display(gdk_display_get_default(), bar);
        gpointer widget = nullptr;
        if (gdk) gdk_window_get_user_data(gdk, &widget);
        return widget && gtk_window_is_active(GTK_WINDOW(widget));
    };
    ASSERT_TRUE(pump_until([&] { return !bar_active(); }, 30s));
    const std::string before = keys.typed_into_other();
    keys.type("zirla");
    EXPECT_TRUE(pump_until([&] { return keys.typed_into_other().size() >= before.size() + 5; }, 30s));
    EXPECT_EQ(keys.typed_into_other(), before + "zirla");
    EXPECT_EQ(field(), "ciao");
}

// The bar beside the pet where the issue saw it (a 1600x900 screen, the pet
// three quarters across on the floor), as the program wires it.
class ChatBarBesideThePet : public ChatBarOnScreen {
protected:
    void SetUp() override {
        ChatBarOnScreen::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        shell->create_declared_windows();
        x = std::make_unique<XTestDisplay>();
        ASSERT_TRUE(x->open());
        pet = std::make_unique<pet::PetRuntime>(shell.get(), pet_state, [] { return PetConfig{}; });
        app->pet.place_chat_beside_pet = [this] { pet::place_chat_beside_pet(pet->app()); };
        // The pet page's reports reach the pet as in the program, and are noted.
        stand_in = [this](const commands::PageCall& call) -> std::optional<commands::CommandResult> {
            const auto kind = call.name == "wisp_input" && call.args.contains("kind") && call.args["kind"].is_string()
                                  ? pet::parse_input_kind(call.args["kind"].get<std::string>())
                                  : std::unexpected(std::string());
            if (!kind) return std::nullopt;
            page_said.push_back(*kind);
            pet::handle_wisp_input(pet->app(), *kind, std::nullopt);
            return commands::CommandResult{nullptr};
        };
        ASSERT_TRUE(shell->show_window("wisp"));
        pet_xid = *shell->x11_window("wisp");
    }
    void TearDown() override {
        if (pet) pet->stop();
        ChatBarOnScreen::TearDown();
        pet.reset();
    }
    // Whether the window's own pixels, as `import` reads them, show more
    // than one colour: an undrawn window is all one (black where see-through).
    bool drawn(unsigned long xid) {
        const auto raw = tmp->path() / "window.rgb";
        if (run_pumping({"import", "-window", std::to_string(xid), "-depth", "8", "rgb:" + raw.string()}) != 0) {
            return false;
        }
        std::ifstream in(raw, std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        for (std::size_t i = 3; i + 2 < bytes.size(); i += 3) {
            if (bytes.compare(i, 3, bytes, 0, 3) != 0) return true;
        }
        return false;
    }

    // The pet's neighbours as the program wires them to the chat: the keys
    // held for the bar from a double click's second press, given back when
    // it is none, and the bar opened once it is sure (each opening counted).
    void wire_pet_to_chat() {
        auto& n = pet->app().neighbours;
        n.expect_chat_typing = [this](std::uint32_t asked_at) { windows->expect_typing(nullptr, asked_at); };
        n.chat_typing_not_expected = [this] {
            ++keys_let_go;
            windows->typing_not_coming();
        };
        n.open_chat_bar = [this]() -> std::expected<void, std::string> {
            ++bars_asked;
            if (!bars_come_late) asio::co_spawn(runtime->executor(), chat::open_chat_bar(app), asio::detached);
            return {};
        };
        pet->app().tasks = std::make_shared<pet::RuntimeTasks>(*runtime);
    }
    // Turns the main loop until the display's clock is `ms` past its time
    // now and every event it made until then has been handled: whatever
    // the clicks before were, the pet has judged them by then.
    void let_the_display_time_pass(std::chrono::milliseconds ms) {
        const auto now = display_time_now();
        ASSERT_TRUE(now);
        std::optional<platform::DisplayTime> passed;
        auto second = platform::when_display_time_reaches(*now + static_cast<platform::DisplayTime>(ms.count()),
                                                          [&](platform::DisplayTime t) { passed = t; });
        ASSERT_TRUE(pump_until([&] { return passed.has_value(); }, 30s));
        display_time_passed_at = *passed;
    }
    // The display's clock now: a time no event sent after this call can be
    // stamped before.
    std::optional<platform::DisplayTime> display_time_now() {
        std::optional<platform::DisplayTime> now;
        auto wait = platform::when_display_time_reaches(0, [&](platform::DisplayTime t) { now = t; });
        if (!wait || !pump_until([&] { return now.has_value(); }, 30s)) return std::nullopt;
        return now;
    }
    // Clicks long enough ago not to count with the next ones (four within
    // 1.5 s tease the pet).
    void let_clicks_be_forgotten() { let_the_display_time_pass(1600ms); }
    // A person's quickest double click at `at` while another program's
    // window has the focus, long after any click before; returns once the
    // program has had it. Its clicks are stamped `display_time_passed_at` or later.
    void double_click_the_pet(Keyboard& keys, std::pair<int, int> at) {
        ASSERT_TRUE(keys.focus_other_window());
        let_clicks_be_forgotten();
        const std::size_t clicks_said = page_clicks();
        keys.click(at.first, at.second, {0, 0, 0, 0});
        ASSERT_TRUE(page_has_said_clicks(clicks_said + 2));
    }
    // The middle of the pet's window once it is on the screen, moved by
    // `offset` pixels (clicks apart are not taken for one double click).
    // Without a compositing manager a window waiting for its page is mapped
    // beyond the screen's edge: clicks meant for it would reach the desktop.
    std::optional<std::pair<int, int>> on_the_pet(int offset) {
        std::optional<platform::Rect> at;
        const int screen_width = gdk_screen_get_width(gdk_screen_get_default());
        const auto on_screen = [&] { return at->x >= 0 && at->x + at->width <= screen_width; };
        // Its page follows the pointer once it has said where it is.
        if (!pump_until([&] { return x->viewable(pet_xid) && (at = x->rect(pet_xid)) && on_screen(); }, 20s) ||
            !pump_until([&] { return shell->page_listens("wisp", "wisp://visible"); }, 60s)) {
            return std::nullopt;
        }
        return std::pair{at->x + at->width / 2 + offset, at->y + at->height / 2 + offset};
    }

    // Opens the bar as the program does, and waits for its field.
    void open_bar() {
        const auto opened = run(chat::open_chat_bar(app));
        ASSERT_TRUE(opened) << opened.error();
        ASSERT_TRUE(wait_in_page("chat", "return document.querySelector('.bar input') !== null;", 60s));
    }
    // The bar once it is on the screen where `placed` wants it, with its
    // page seen at rest (a busy machine may show the focused bar before its
    // page has drawn).
    std::optional<platform::Rect> bar_seen_at_rest(const std::function<bool(const platform::Rect&)>& placed) {
        const unsigned long bar_xid = *shell->x11_window("chat");
        std::optional<platform::Rect> bar;
        const bool seen = pump_until([&] {
            bar = x->viewable(bar_xid) ? x->rect(bar_xid) : std::nullopt;
            const auto wait = shell->page_wait_for_test("chat");
            return bar && placed(*bar) && !wait->waiting && wait->page_seen;
        }, 60s);
        return seen ? bar : std::nullopt;
    }
    // Closes the bar and waits until it is off the screen.
    bool close_bar() {
        const unsigned long bar_xid = *shell->x11_window("chat");
        return chat::close_chat_bar(*app) &&
               pump_until([&] { return !shell->has_window("chat") && !x->viewable(bar_xid); }, 30s);
    }

    pet::PetStateCell pet_state;
    std::unique_ptr<pet::PetRuntime> pet;
    std::unique_ptr<XTestDisplay> x;
    unsigned long pet_xid = 0;
    std::atomic<int> bars_asked{0};
    // How often the pet gave back keys it held for the bar: with the bars
    // asked for, every end of a double click the pet judged.
    std::atomic<int> keys_let_go{0};
    // The display's time at the end of the last let_the_display_time_pass.
    platform::DisplayTime display_time_passed_at = 0;
    // The bar asked for is opened only when the test says (a busy machine).
    std::atomic<bool> bars_come_late{false};
    std::vector<pet::PetInputKind> page_said;
    std::size_t page_said_times(pet::PetInputKind kind) const {
        return static_cast<std::size_t>(std::ranges::count(page_said, kind));
    }
    std::size_t page_clicks() const { return page_said_times(pet::PetInputKind::click); }
    std::string said_by_the_page() const {
        std::string said;
        for (const auto kind : page_said) said += std::string(pet::input_name(kind)) + " ";
        return said;
    }
    // The program has had the clicks: its page, which hears of them after
    // it, has reported `count` of them since the start.
    bool page_has_said_clicks(std::size_t count) {
        return pump_until([&] { return page_clicks() >= count; }, 30s);
    }
};

// A double click on the pet while another program's window has the focus,
// and typing right after it, once the program has had the clicks, long
// before the double click is sure: the keys wait for the bar and reach its
// field, in order, none the other window; round after round.
TEST_F(ChatBarBesideThePet, KeysTypedRightAfterADoubleClickOnThePetReachTheField) {
    Keyboard keys;
    ASSERT_TRUE(keys.open());
    wire_pet_to_chat();
    const auto at = on_the_pet(0);
    ASSERT_TRUE(at);
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        ASSERT_NO_FATAL_FAILURE(double_click_the_pet(keys, *at));
        keys.type("ciao zirla");
        EXPECT_TRUE(field_holds("ciao zirla")) << field();
        EXPECT_EQ(keys.typed_into_other(), "");
        EXPECT_EQ(bars_asked.load(), round);
        ASSERT_TRUE(chat::close_chat_bar(*app));
        ASSERT_TRUE(pump_until([&] { return !shell->has_window("chat"); }, 30s));
        ASSERT_FALSE(HasFailure());
    }
}

// Clicks on the pet that are no double click by the display's clock (three
// or four quick ones, a third one soon after a double click, a second one
// too late or held too long, a press that moves drags the pet) hold no key
// for good: every key typed right after them reaches the window that has
// the focus, in order, and no bar is asked for. The program handles them
// late, as a busy machine does: all at once, or the first two in time for
// its page and the rest only after its main loop has stood still for longer
// than the page waits for more clicks (the page then took two clicks and a
// third one 200 ms later for a double click). The display's times decide.
// The display makes every click at its pace, whatever the program's: a
// third click made once the page had told of the first two came, on a busy
// machine, more than 400 ms after them, a double click and a new click.
TEST_F(ChatBarBesideThePet, ClicksThatAskForNoBarLeaveEveryKeyWithTheWindowThatHasTheFocus) {
    Keyboard keys;
    ASSERT_TRUE(keys.open());
    wire_pet_to_chat();
    struct Clicks {
        const char* name;
        // Before each press and release, how long the display waits, in ms.
        std::vector<unsigned long> waits;
        int drag = 0;                     // pixels the last press moves
        std::size_t seen_in_time = 0;     // clicks the program and its page are given time for
    };
    const Clicks endings[] = {
        {"four quick clicks", {0, 0, 0, 0, 0, 0, 0, 0}},
        {"three quick clicks", {0, 0, 0, 0, 0, 0}},
        {"a third click 200 ms after a double click", {0, 0, 0, 0, 200, 0}, 0, 2},
        {"a second click 450 ms after the first", {0, 0, 450, 0}},
        {"a second click held 500 ms", {0, 0, 0, 500}},
        {"a second press that drags", {0, 0, 0, 0}, 30},
    };
    int offset = -30;
    for (const Clicks& c : endings) {
        SCOPED_TRACE(c.name);
        const auto at = on_the_pet(offset += 10);
        ASSERT_TRUE(at);
        ASSERT_TRUE(keys.focus_other_window());
        let_clicks_be_forgotten();
        const std::string before = keys.typed_into_other();
        const std::size_t clicks_said = page_clicks();
        keys.start_clicks(at->first, at->second, c.waits, c.drag);
        // The main loop turns while the display makes the first clicks: the
        // page has them, and the rest too if the program is slower than
        // their pace, which changes nothing.
        if (c.seen_in_time > 0) {
            ASSERT_TRUE(page_has_said_clicks(clicks_said + c.seen_in_time));
        }
        keys.display_has_made_them();
        const auto stall = std::chrono::steady_clock::now();
        keys.type("no");
        // The main loop stands still longer than the page waits for a click.
        std::this_thread::sleep_until(stall + 600ms);
        let_the_program_see_the_input();
        keys.type("poi");
        EXPECT_TRUE(keys.other_receives(before, 5, 30s));
        EXPECT_EQ(keys.typed_into_other(), before + "nopoi");
        let_the_display_time_pass(500ms);
        EXPECT_EQ(bars_asked.load(), 0);
        EXPECT_FALSE(shell->typing_catch_for_test());
        ASSERT_FALSE(HasFailure());
    }
}

// A double click on the pet, then at once a click into a window: into
// another one, which takes the focus, or into the one that has it, which
// keeps it. The later click wins: the keys typed before it and after it
// reach the window the user chose, in order, none the bar, which is not
// asked for, without waiting for the catch's bound (a minute here).
// "At once" is the display's clock: a click within the double click's
// 400 ms. A loaded machine can hold this test back longer than that before
// its click (it waits for the program to have the double click, then
// types); the double click was sure by then, and the bar is asked for as
// the user's double click wants, though the keys stay with the window
// chosen since. Such a round is checked for that, and tried again.
TEST_F(ChatBarBesideThePet, AClickIntoAWindowAfterADoubleClickTakesTheKeysThere) {
    Keyboard keys;
    ASSERT_TRUE(keys.open());
    wire_pet_to_chat();
    // A round that fails tells how the holds, the pet's judgement and the
    // windows went.
    LogCapture story({"norvik_lib::keyboard", "norvik_lib::shell", "norvik_lib::pet_state", "norvik_lib::pet_state::engine"},
                     spdlog::level::debug);
    struct Click {
        const char* name;
        std::function<bool()> click;
        std::function<std::string()> chosen;
        std::function<std::string()> other;
    };
    const Click clicks[] = {
        {"into another window", [&] { return keys.click_into_second_window(); },
         [&] { return keys.typed_into_second(); }, [&] { return keys.typed_into_other(); }},
        {"into the window that has the focus", [&] { return keys.click_into_other_window(); },
         [&] { return keys.typed_into_other(); }, [&] { return keys.typed_into_second(); }},
    };
    const auto at = on_the_pet(0);
    ASSERT_TRUE(at);
    constexpr int kMostRounds = 20;
    for (const Click& c : clicks) {
        SCOPED_TRACE(c.name);
        bool clicked_in_time = false;
        for (int round = 1; round <= kMostRounds && !clicked_in_time; ++round) {
            SCOPED_TRACE(testing::Message() << "round " << round);
            ASSERT_TRUE(keys.focus_other_window());
            const std::string chosen_before = c.chosen(), other_before = c.other();
            const int bars_before = bars_asked.load(), judged_before = bars_before + keys_let_go.load();
            ASSERT_NO_FATAL_FAILURE(double_click_the_pet(keys, *at));
            keys.type("ab");
            ASSERT_TRUE(c.click());
            // The click is stamped before this, the double click after the
            // clicks before were forgotten.
            const auto clicked_by = display_time_now();
            ASSERT_TRUE(clicked_by);
            clicked_in_time = *clicked_by - display_time_passed_at < 400;
            keys.type("cd");
            EXPECT_TRUE(wait_until([&] { return c.chosen().size() >= chosen_before.size() + 4; }, 30s));
            let_the_display_time_pass(500ms);
            keys.type("ef");
            EXPECT_TRUE(pump_until([&] { return c.chosen().size() >= chosen_before.size() + 6; }, 30s));
            EXPECT_EQ(c.chosen(), chosen_before + "abcdef");
            EXPECT_EQ(c.other(), other_before);
            // The pet has judged the double click: it let the keys go, or
            // asked for the bar.
            EXPECT_TRUE(pump_until([&] { return bars_asked.load() + keys_let_go.load() > judged_before; }, 30s));
            if (bars_asked.load() == bars_before) {
                EXPECT_FALSE(shell->has_window("chat"));
            } else {
                EXPECT_FALSE(clicked_in_time) << "a click within the double click's time asked for the bar";
                EXPECT_EQ(bars_asked.load(), bars_before + 1);
                // A sure double click: its bar opens (without the keys) and
                // is closed for the next round.
                ASSERT_TRUE(pump_until([&] { return shell->is_visible("chat") == std::optional<bool>(true); }, 60s));
                ASSERT_TRUE(chat::close_chat_bar(*app));
                ASSERT_TRUE(pump_until([&] { return !shell->has_window("chat"); }, 30s));
            }
            ASSERT_FALSE(HasFailure()) << "bars asked for " << bars_asked.load() - bars_before << ", keys let go "
                                       << keys_let_go.load() + bars_before - judged_before << ", clicked "
                                       << (clicked_in_time ? "within" : "after") << " the double click's time; "
                                       << "the program logged:\n"
                                       << story.text();
        }
        EXPECT_TRUE(clicked_in_time) << "no round's click came within the double click's time";
    }
}

// A bar grown by an answer and closed opens again at its size at rest, where
// the pet's placement means it for that size, from the moment the display
// shows it, and shows its page at rest at once: it stood as high above its
// place as the answer had grown it (66 pixels at 96 dpi) until the next
// answer, or waited unseen for its page to draw while it had the focus.
TEST_F(ChatBarBesideThePet, OpensAgainAtItsPlaceAtRestAfterAnAnswerGrewIt) {
    const int w = gdk_screen_get_width(gdk_screen_get_default());
    const int h = gdk_screen_get_height(gdk_screen_get_default());
    const auto pet_at = [&] { return x->viewable(pet_xid) ? x->rect(pet_xid) : std::nullopt; };
    // Shown at its place (without a compositing manager a window is held
    // off the screen until its page has drawn).
    ASSERT_TRUE(pump_until([&] {
        return !shell->page_wait_for_test("wisp")->waiting && pet_at() && pet_at()->width == 160 &&
               pet_at()->height == 200;
    }, 60s));
    const platform::Rect pet_window{w * 3 / 4 - 80, h - 200, 160, 200};
    // Asked again until it is there: a window manager still taking the
    // window on, as it is mapped at its place, does not move it.
    auto asked = std::chrono::steady_clock::time_point{};
    ASSERT_TRUE(pump_until([&] {
        const bool there = pet_at() && pet_at()->x == pet_window.x && pet_at()->y == pet_window.y;
        if (!there && std::chrono::steady_clock::now() - asked > 250ms) {
            x->move(pet_xid, pet_window.x, pet_window.y);
            asked = std::chrono::steady_clock::now();
        }
        return there;
    }, 30s));
    // The pointer away from the bar, which would show hovered parts of it.
    Keyboard pointer;
    ASSERT_TRUE(pointer.open());
    pointer.point_at(0, 0);
    const auto meant = [&](platform::Rect bar) {
        return pet::chat_beside_pet(pet_window, pet_window.height / 200.0, {0, 0, w, h}, {bar.width, bar.height},
                                    std::nullopt)
            .chat;
    };
    const auto at_its_place = [&](const std::optional<platform::Rect>& bar) {
        return bar && bar->x == meant(*bar).x && bar->y == meant(*bar).y;
    };
    ASSERT_NO_FATAL_FAILURE(open_bar());
    const unsigned long bar_xid = *shell->x11_window("chat");
    std::optional<platform::Rect> bar = bar_seen_at_rest([&](const platform::Rect& r) { return at_its_place(r); });
    ASSERT_TRUE(bar);
    const platform::Rect at_rest = *bar;

    chat::emit_chat_results(*windows, chat::ChatResults{1, {}, false, std::string("una nota")});
    ASSERT_TRUE(pump_until([&] {
        bar = x->rect(bar_xid);
        return bar && bar->height > at_rest.height && at_its_place(bar);
    }, 30s));
    ASSERT_TRUE(close_bar());

    ASSERT_NO_FATAL_FAILURE(open_bar());
    EXPECT_TRUE(shell->page_wait_for_test("chat")->resting_picture) << "it waited unseen for its page";
    std::optional<platform::Rect> first;
    ASSERT_TRUE(pump_until([&] { return x->viewable(bar_xid) && (first = x->rect(bar_xid)); }, 30s));
    const auto seen = [](const std::optional<platform::Rect>& r) {
        return r ? std::to_string(r->width) + "x" + std::to_string(r->height) + " at " + std::to_string(r->x) + "," +
                       std::to_string(r->y)
                 : std::string("gone");
    };
    EXPECT_EQ(first->width, at_rest.width);
    EXPECT_EQ(first->height, at_rest.height);
    EXPECT_TRUE(at_its_place(first)) << seen(first) << ", meant at " << meant(*first).x << "," << meant(*first).y;
    EXPECT_TRUE(pump_until([&] { return !shell->page_wait_for_test("chat")->waiting; }, 60s));
    bar = x->rect(bar_xid);
    EXPECT_TRUE(at_its_place(bar) && bar->height == at_rest.height) << seen(bar);
}

// The bar seen with the pointer over it, as a person who clicked into it or
// on its close button leaves the pointer, grown by an answer and closed so,
// opens again under the pointer showing its page at rest from the moment it
// is viewable, at 96 and 144 dpi: no picture of its page at rest was taken
// while the pointer was over it, and the bar, focused, waited unseen for its
// page to draw.
TEST_F(ChatBarBesideThePet, OpensAgainAtItsPlaceSeenAtOnceAfterClosingUnderThePointer) {
    Keyboard pointer;
    ASSERT_TRUE(pointer.open());
    gint old_dpi = 0;
    g_object_get(gtk_settings_get_default(), "gtk-xft-dpi", &old_dpi, nullptr);
    for (const int dpi : {96, 144}) {
        SCOPED_TRACE(dpi);
        g_object_set(gtk_settings_get_default(), "gtk-xft-dpi", dpi * 1024, nullptr);
        ASSERT_NO_FATAL_FAILURE(open_bar());
        const unsigned long bar_xid = *shell->x11_window("chat");
        const auto bar = bar_seen_at_rest([](const platform::Rect&) { return true; });
        ASSERT_TRUE(bar);
        pointer.point_at(bar->x + bar->width / 2, bar->y + bar->height / 2);
        chat::emit_chat_results(*windows, chat::ChatResults{1, {}, false, std::string("una nota")});
        ASSERT_TRUE(pump_until([&] {
            const auto grown = x->rect(bar_xid);
            return grown && grown->height > bar->height;
        }, 30s));
        ASSERT_TRUE(close_bar());

        ASSERT_NO_FATAL_FAILURE(open_bar());
        EXPECT_TRUE(shell->page_wait_for_test("chat")->resting_picture) << "it waited unseen for its page";
        ASSERT_TRUE(pump_until([&] { return x->viewable(bar_xid) && !shell->page_wait_for_test("chat")->waiting; }, 60s));
        EXPECT_TRUE(pump_until([&] { return drawn(bar_xid); }, 30s));
        ASSERT_TRUE(close_bar());
        ASSERT_FALSE(HasFailure());
    }
    g_object_set(gtk_settings_get_default(), "gtk-xft-dpi", old_dpi, nullptr);
}

// A double click on the pet, sure and its bar on the way, then a click into
// another window before the bar shows (a busy machine makes it late): the
// later click wins. The keys typed before it and after it reach the window
// chosen, in order, none the bar, which shows without taking the focus.
TEST_F(ChatBarBesideThePet, AClickIntoAnotherWindowWhileTheBarIsOnItsWayTakesTheKeysThere) {
    Keyboard keys;
    ASSERT_TRUE(keys.open());
    wire_pet_to_chat();
    bars_come_late = true;
    const auto at = on_the_pet(0);
    ASSERT_TRUE(at);
    ASSERT_NO_FATAL_FAILURE(double_click_the_pet(keys, *at));
    keys.type("ab");
    ASSERT_TRUE(pump_until([&] { return bars_asked.load() == 1; }, 30s));
    ASSERT_TRUE(keys.click_into_second_window());
    keys.type("cd");
    const auto opened = run(chat::open_chat_bar(app));
    ASSERT_TRUE(opened) << opened.error();
    ASSERT_TRUE(pump_until([&] { return shell->is_visible("chat") == std::optional<bool>(true); }, 60s));
    ASSERT_TRUE(pump_until([&] { return !shell->typing_catch_for_test(); }, 30s));
    keys.type("ef");
    EXPECT_TRUE(pump_until([&] { return keys.typed_into_second().size() >= 6; }, 30s));
    EXPECT_EQ(keys.typed_into_second(), "abcdef");
    EXPECT_EQ(keys.typed_into_other(), "");
    EXPECT_FALSE(keys.focused(*shell->x11_window("chat")));
}

// A press on the pet that moves, then lets go before the page's request to
// move the window arrives, as a busy machine delays it: the window is not
// moved, and the keys typed next reach the window that has the focus (a
// move begun with the button up kept the keyboard in the window manager's
// hands until the next click). Asked while the button is still down, the
// move goes on as the page wants it, and ends with the release.
TEST_F(ChatBarBesideThePet, ADragAskedForAfterTheButtonCameUpLeavesTheKeyboardAlone) {
    Keyboard keys;
    ASSERT_TRUE(keys.open());
    const auto at = on_the_pet(0);
    ASSERT_TRUE(at);
    const auto start_dragging = [&] {
        return eval("wisp", "try { await window.__NORVIK_SHELL__.invoke('shell:window|start_dragging', {});"
                            " return 'moving'; } catch (e) { return 'refused'; }");
    };
    ASSERT_TRUE(keys.focus_other_window());
    const std::size_t drags_ended = page_said_times(pet::PetInputKind::drag_end);
    keys.press_and_move(at->first, at->second, 30);
    keys.release();
    // The page has seen the press move and come up, and asked for the move
    // itself on the way.
    ASSERT_TRUE(pump_until([&] { return page_said_times(pet::PetInputKind::drag_end) > drags_ended; }, 30s))
        << said_by_the_page();
    EXPECT_EQ(start_dragging(), nlohmann::json("refused"));
    keys.type("ciao");
    EXPECT_TRUE(pump_until([&] { return keys.typed_into_other().size() >= 4; }, 30s));

    const auto second_at = on_the_pet(-30);
    ASSERT_TRUE(second_at);
    const std::size_t downs = page_said_times(pet::PetInputKind::pointer_down);
    keys.press_and_move(second_at->first, second_at->second, 30);
    ASSERT_TRUE(pump_until([&] { return page_said_times(pet::PetInputKind::pointer_down) > downs; }, 30s));
    EXPECT_EQ(start_dragging(), nlohmann::json("moving"));
    keys.release();
    // The window manager's move ends with the release, and the keyboard is
    // free again.
    EXPECT_TRUE(pump_until([&] { return keys.keyboard_free(); }, 30s));
    EXPECT_EQ(keys.typed_into_other(), "ciao");
}

// The pet dragged as a person drags it, the window manager moving its
// window with the pointer (the release goes to the window manager, not to
// the pet), and let go; then a double click on it where it now stands: its
// page has the drag's end, hears both presses and the bar opens. After such
// a drag the engine took the button as still down: the page heard the next
// press as a move of the drag it believed still going, and no drag's end.
TEST_F(ChatBarBesideThePet, ADoubleClickAfterTheWindowManagerMovedThePetOpensTheBar) {
    Keyboard keys;
    ASSERT_TRUE(keys.open());
    wire_pet_to_chat();
    const auto at = on_the_pet(0);
    ASSERT_TRUE(at);
    ASSERT_TRUE(keys.focus_other_window());
    const auto start = x->rect(pet_xid);
    ASSERT_TRUE(start);
    const std::size_t drags = page_said_times(pet::PetInputKind::drag_start);
    const std::size_t drags_ended = page_said_times(pet::PetInputKind::drag_end);
    keys.press_and_move(at->first, at->second, 30);
    ASSERT_TRUE(pump_until([&] { return page_said_times(pet::PetInputKind::drag_start) > drags; }, 30s))
        << said_by_the_page();
    // The window manager moves the window with the pointer once it has
    // taken the move on.
    int step = 0;
    ASSERT_TRUE(pump_until([&] {
        ++step;
        keys.point_at(at->first + 30 - 4 * step, at->second - 4 * step);
        pump_for(20ms);
        const auto now = x->rect(pet_xid);
        return now && now->y < start->y - 20;
    }, 30s)) << "the window manager never moved the pet";
    keys.release();
    ASSERT_TRUE(pump_until([&] { return keys.keyboard_free(); }, 30s));
    EXPECT_TRUE(pump_until([&] { return page_said_times(pet::PetInputKind::drag_end) > drags_ended; }, 10s))
        << said_by_the_page();

    const auto moved = x->rect(pet_xid);
    ASSERT_TRUE(moved);
    const std::size_t downs = page_said_times(pet::PetInputKind::pointer_down);
    ASSERT_NO_FATAL_FAILURE(
        double_click_the_pet(keys, {moved->x + moved->width / 2, moved->y + moved->height / 2}));
    EXPECT_TRUE(pump_until([&] { return page_said_times(pet::PetInputKind::pointer_down) >= downs + 2; }, 10s))
        << said_by_the_page();
    EXPECT_TRUE(pump_until([&] { return bars_asked.load() == 1; }, 30s));
    EXPECT_TRUE(pump_until([&] { return shell->is_visible("chat") == std::optional<bool>(true); }, 60s));
    // The opening to its end, the keys handed to the bar, before the test ends.
    EXPECT_TRUE(pump_until([&] { return !shell->typing_catch_for_test(); }, 30s));
    EXPECT_TRUE(close_bar());
}

// Each answer grows or shrinks the bar through its page's own height
// request; after each the window, as X has it, is at its new height where
// the pet's placement means it for that height, whole inside the work area
// (the screen: no dock), and drawn. A bar that kept its taller size when the
// page asked for less was placed for the smaller one, its bottom below the
// screen, and never drew again.
TEST_F(ChatBarBesideThePet, GrowsAndShrinksInsideTheWorkAreaAndDrawn) {
    const int w = gdk_screen_get_width(gdk_screen_get_default());
    const int h = gdk_screen_get_height(gdk_screen_get_default());
    const auto pet_at = [&] { return x->viewable(pet_xid) ? x->rect(pet_xid) : std::nullopt; };
    ASSERT_TRUE(pump_until([&] { return pet_at() && pet_at()->width == 160 && pet_at()->height == 200; }, 20s));
    const platform::Rect pet_window{w * 3 / 4 - 80, h - 200, 160, 200};
    x->move(pet_xid, pet_window.x, pet_window.y);
    ASSERT_TRUE(pump_until([&] { return pet_at() && pet_at()->x == pet_window.x && pet_at()->y == pet_window.y; }, 10s));

    const auto opened = run(chat::open_chat_bar(app));
    ASSERT_TRUE(opened) << opened.error();
    ASSERT_TRUE(wait_in_page("chat", "return document.querySelector('.bar input') !== null;", 60s));
    const unsigned long bar_xid = *shell->x11_window("chat");

    const std::string email = "Gentile dottoressa,\nle scrivo per spostare l'appuntamento di giovedì.\n"
                              "Sarebbe possibile venerdì mattina?\nCordiali saluti";
    const auto done = [&](std::uint64_t turn, std::optional<std::string> copy) {
        return [this, turn, copy] {
            (void)windows->emit("wisp://chat-done", chat::plain_json(chat::chat_done_json(turn, "fatto", {}, copy)));
        };
    };
    const auto type_and_send = [this](std::string text) {
        return [this, text] {
            eval("chat", "const i = document.querySelector('.bar input'); i.value = text;"
                         "i.dispatchEvent(new KeyboardEvent('keydown', {key: 'Enter', bubbles: true})); return true;",
                 {{"text", text}});
        };
    };
    struct Step {
        const char* what;
        std::function<void()> act;
    };
    const std::vector<Step> steps{
        {"a ready text", done(0, email)},
        {"the next request clears it", type_and_send("12*3+4")},
        {"a note", [&] { chat::emit_chat_results(*windows, chat::ChatResults{1, {}, false, std::string("una nota")}); }},
        {"a ready text beside the note", done(1, email + "\n" + email)},
        {"another request", type_and_send("2+2")},
        {"a ready text again", done(2, email)},
    };
    for (const Step& step : steps) {
        step.act();
        // The height the page asks for once its panel has settled.
        const auto wanted = [&] {
            const auto r = try_eval("chat", "const p = document.querySelector('.panel');"
                                            "return p.hidden ? 56 : Math.ceil(p.getBoundingClientRect().height) + 62;");
            return r && r->is_number() ? r->get<int>() : -1;
        };
        std::optional<platform::Rect> bar;
        pet::Point meant;
        const bool settled = pump_until(
            [&] {
                bar = x->rect(bar_xid);
                if (!bar || bar->height != wanted()) return false;
                meant = pet::chat_beside_pet(pet_window, pet_window.height / 200.0, {0, 0, w, h},
                                             {bar->width, bar->height}, std::nullopt)
                            .chat;
                return bar->x == meant.x && bar->y == meant.y;
            },
            30s);
        const std::string seen = bar ? std::to_string(bar->width) + "x" + std::to_string(bar->height) + " at " +
                                           std::to_string(bar->x) + "," + std::to_string(bar->y)
                                     : std::string("gone");
        EXPECT_TRUE(settled) << step.what << ": the page wants " << wanted() << " high, the bar is " << seen;
        ASSERT_TRUE(bar) << step.what;
        EXPECT_TRUE(bar->x >= 0 && bar->y >= 0 && bar->x + bar->width <= w && bar->y + bar->height <= h)
            << step.what << ": " << seen;
        EXPECT_TRUE(pump_until([&] { return drawn(bar_xid); }, 30s)) << step.what << ": the bar shows nothing";
    }
}

}  // namespace
}  // namespace norvik::test

