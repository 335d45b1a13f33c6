// The chat bar in the real shell on the test display (Xvfb, openbox,
// xcompmgr): opened beside nothing, its page answers a message typed into it
// through the real commands, asks for its height, and closes; and beside the
// real pet, read back from the X server as its answers grow and shrink it.
#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "chat/chat_commands.h"
#include "chat/chat_events.h"
#include "chat/window/shell_chat_windows.h"
#include "llm/llm_runtime.h"
#include "pet/operations.h"
#include "pet/page/page_commands.h"
#include "pet/places/beside.h"
#include "pet/window/pet_runtime.h"
#include "platform/x_test_display.h"
#include "shell/gui_support.h"
#include "support/test_env.h"

// Xlib's macros (None, Status...) come last.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace norvik::test {
namespace {

using namespace std::chrono_literals;

class ChatBarOnScreen : public ShellFixture {
protected:
    void SetUp() override {
        ShellFixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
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

    std::unique_ptr<chat::ShellChatWindows> windows;
    std::unique_ptr<LlmRuntime> llm;
    std::shared_ptr<chat::ChatApp> app;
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
    // Waits, without turning the program's main loop, until the window
    // manager has given `xid` the focus.
    bool wait_for_focus(unsigned long xid, std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            Window focus = 0;
            int revert = 0;
            XGetInputFocus(dpy_, &focus, &revert);
            // The toolkit may keep it on a child of its own.
            while (focus != xid && focus > PointerRoot) {
                Window root = 0, parent = 0, *children = nullptr;
                unsigned int n = 0;
                if (!XQueryTree(dpy_, focus, &root, &parent, &children, &n)) break;
                if (children) XFree(children);
                focus = parent == root ? 0 : parent;
            }
            if (focus == xid) return true;
            g_usleep(5000);
        }
        return false;
    }
    // A small window of another program, given the keyboard focus: where
    // the display sends keys while no window of the program has it.
    bool focus_other_window() {
        if (!other_) {
            other_ = XCreateSimpleWindow(dpy_, DefaultRootWindow(dpy_), 20, 20, 120, 60, 0, 0, 0xffffff);
            XSelectInput(dpy_, other_, KeyPressMask);
            XMapRaised(dpy_, other_);
        }
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < deadline) {
            XWindowAttributes a{};
            if (XGetWindowAttributes(dpy_, other_, &a) && a.map_state == IsViewable) {
                XSetInputFocus(dpy_, other_, RevertToParent, CurrentTime);
                XSync(dpy_, False);
                return wait_for_focus(other_, 30s);
            }
            g_usleep(5000);
        }
        return false;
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
    // Presses and lets go the primary button `times` over (x, y), each
    // click right after the last, as a person's quickest clicks come.
    void click(int x, int y, int times) {
        XTestFakeMotionEvent(dpy_, -1, x, y, 0);
        for (int i = 0; i < times; ++i) {
            XTestFakeButtonEvent(dpy_, 1, True, 0);
            XTestFakeButtonEvent(dpy_, 1, False, 0);
        }
        XSync(dpy_, False);
    }
    // What the other window has received of the typing so far.
    std::string typed_into_other() {
        XEvent e;
        while (other_ && XCheckWindowEvent(dpy_, other_, KeyPressMask, &e)) {
            char text[8];
            KeySym sym = 0;
            const int n = XLookupString(&e.xkey, text, sizeof text, &sym, nullptr);
            typed_into_other_.append(text, static_cast<std::size_t>(std::max(n, 0)));
        }
        return typed_into_other_;
    }

private:
    Display* dpy_;
    Window other_ = 0;
    std::string typed_into_other_;
};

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

    // The pet's neighbours as the program wires them to the chat; the
    // pet's bound on the page's word, unless `page_word_within` replaces it.
    void wire_pet_to_chat() {
        auto& n = pet->app().neighbours;
        n.expect_chat_typing = [this] { windows->expect_typing(); };
        n.may_expect_chat_typing = [this](std::chrono::milliseconds within) {
            windows->may_expect_typing(page_word_within.value_or(within));
        };
        n.chat_typing_not_expected = [this] { windows->typing_not_expected(); };
    }
    // The middle of the pet's window once it is on the screen, moved by
    // `offset` pixels (clicks apart are not taken for one double click).
    std::optional<std::pair<int, int>> on_the_pet(int offset) {
        std::optional<platform::Rect> at;
        if (!pump_until([&] { return x->viewable(pet_xid) && (at = x->rect(pet_xid)); }, 20s)) return std::nullopt;
        return std::pair{at->x + at->width / 2 + offset, at->y + at->height / 2 + offset};
    }
    // The keyboard held for the bar since a double press, not yet asked for.
    bool held_for_the_bar_unasked() {
        return pump_until([&] {
            const auto c = shell->typing_catch_for_test();
            return c && c->label == "chat" && !c->confirmed;
        }, 30s);
    }

    std::optional<std::chrono::milliseconds> page_word_within;
    pet::PetStateCell pet_state;
    std::unique_ptr<pet::PetRuntime> pet;
    std::unique_ptr<XTestDisplay> x;
    unsigned long pet_xid = 0;
};

// A double click on the pet while another program's window has the focus,
// and typing right after it: the pet's page says it was a double click only
// 400 ms later (more clicks would tease the pet), and its word crosses to
// the program after that; the keys typed meanwhile are held from the
// toolkit's double press and reach the bar's field, in order.
TEST_F(ChatBarBesideThePet, KeysTypedRightAfterADoubleClickOnThePetReachTheField) {
    Keyboard keys;
    ASSERT_TRUE(keys.open());
    wire_pet_to_chat();
    const auto at = on_the_pet(0);
    ASSERT_TRUE(at);
    ASSERT_TRUE(keys.focus_other_window());

    keys.click(at->first, at->second, 2);
    ASSERT_TRUE(held_for_the_bar_unasked());
    keys.type("ciao zirla");
    // The page's double click, as the pet hears it, then the opening.
    pet::handle_wisp_input(pet->app(), pet::PetInputKind::double_click, std::nullopt);
    const auto caught = shell->typing_catch_for_test();
    ASSERT_TRUE(caught && caught->confirmed);
    const auto opened = run(chat::open_chat_bar(app));
    ASSERT_TRUE(opened) << opened.error();
    EXPECT_TRUE(field_holds("ciao zirla")) << field();
    EXPECT_EQ(keys.typed_into_other(), "");
}

// Clicks that end up not asking for the bar (four quick ones tease the pet,
// a press that moves drags it, or the page says nothing in time) hold the
// keyboard only until that is known: what was typed meanwhile is dropped,
// no bar comes, and the keys typed next reach the window with the focus.
TEST_F(ChatBarBesideThePet, ClicksThatAskForNoBarGiveTheKeyboardBack) {
    Keyboard keys;
    ASSERT_TRUE(keys.open());
    wire_pet_to_chat();
    struct Ending {
        const char* name;
        int clicks;
        std::optional<pet::PetInputKind> page_says;
    };
    const Ending endings[] = {
        {"tease", 4, pet::PetInputKind::tease},
        {"drag", 2, pet::PetInputKind::drag_start},
        {"silence", 2, std::nullopt},
    };
    int offset = -30;
    for (const Ending& e : endings) {
        SCOPED_TRACE(e.name);
        // The page's word alone gives the keyboard back, long before the
        // bound; without a word the pet's own bound does.
        page_word_within = e.page_says ? std::optional(std::chrono::milliseconds(10min)) : std::nullopt;
        const auto at = on_the_pet(offset += 20);
        ASSERT_TRUE(at);
        ASSERT_TRUE(keys.focus_other_window());
        const std::string before = keys.typed_into_other();

        keys.click(at->first, at->second, e.clicks);
        ASSERT_TRUE(held_for_the_bar_unasked());
        keys.type("no");
        if (e.page_says) pet::handle_wisp_input(pet->app(), *e.page_says, std::nullopt);
        ASSERT_TRUE(pump_until([&] { return !shell->typing_catch_for_test(); }, 30s));
        keys.type("poi");
        EXPECT_TRUE(pump_until([&] { return keys.typed_into_other().size() >= before.size() + 3; }, 30s));
        EXPECT_EQ(keys.typed_into_other(), before + "poi");
        EXPECT_FALSE(shell->has_window("chat"));
    }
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
