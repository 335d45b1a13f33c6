// The real shell on the test display: pages load from the embedded table,
// commands pass or are refused by the grants, events and hooks reach pages,
// and the policy holds.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "commands/dispatcher.h"
#include "core/language.h"
#include "platform/desktop_font.h"
#include "shell/gui_support.h"
#include "shell/main_thread.h"
#include "support/temp_dir.h"
#include "support/test_env.h"

// Xlib's macros (None, Status...) come last.
#include <gdk/gdkx.h>

namespace norvik::test {
namespace {
using nlohmann::json;
using namespace std::chrono_literals;

class ShellGui : public ShellFixture {};

TEST_F(ShellGui, RealPetPageLoadsAndSettlesTheLanguage) {
    set_ui_language(Language::en);
    ASSERT_TRUE(shell->open_window(decl_for("wisp", "wisp.html")));
    ASSERT_TRUE(wait_in_page("wisp", "return document.documentElement.lang === 'en';"));
    EXPECT_EQ(eval("wisp", "return document.getElementById('stage') !== null;"), json(true));
    // The policy travels inside the page as well as in the response header.
    EXPECT_EQ(eval("wisp", "return document.querySelector('meta[http-equiv=\"Content-Security-Policy\"]').content;"),
              json(config.csp));
    set_ui_language(Language::it);
}

// The page draws its text in the family the font system resolves the
// desktop's font to, named as such, not through an alias.
TEST_F(ShellGui, PagesDrawTextInTheDesktopsResolvedFontFamily) {
    const std::string family = platform::desktop_font_family();
    ASSERT_FALSE(family.empty());
    EXPECT_NE(family, "Sans");
    open_test_page("wisp");
    EXPECT_EQ(eval("wisp", "return getComputedStyle(document.body).fontFamily.split(',')[0].trim().replace(/^\"|\"$/g, '');"),
              json(family));
}

TEST_F(ShellGui, TheEnginesLanguageIsTheInterfaceLanguageNotTheProcessLocale) {
    // Date fields and the engine's own texts take the pages' locale from
    // here; the process locale of the tests is C.
    set_ui_language(Language::en);
    open_test_page("settings");  // the persistent web context
    open_test_page("wisp");      // the private one
    for (const char* label : {"settings", "wisp"}) {
        EXPECT_TRUE(wait_in_page(label, "return navigator.language === 'en-GB';")) << label;
    }
    set_ui_language(Language::it);
    open_test_page("chat");
    // A change reaches the pages already open too.
    for (const char* label : {"chat", "settings", "wisp"}) {
        EXPECT_TRUE(wait_in_page(label, "return navigator.language === 'it-IT';")) << label;
    }
}

TEST_F(ShellGui, CommandsPassOrAreRefusedByTheWindowsGrants) {
    set_ui_language(Language::it);
    open_test_page("wisp");
    EXPECT_EQ(page_call("wisp", "get_ui_language"), json({{"ok", "it"}}));
    for (auto refused : {"save_settings", "chat_open", "get_ui_languag", "bubble_hold", "shell:window|hide",
                         "shell:window|close", "shell:window|set_size", "shell:window|toggle_maximize",
                         "shell:window|set_ignore_cursor_events"}) {
        EXPECT_EQ(page_call("wisp", refused), json({{"err", std::string("Command ") + refused + " not allowed by ACL"}}))
            << refused;
    }
    // Granted, but its subsystem has no body yet.
    EXPECT_EQ(page_call("wisp", "drop_files", {{"paths", json::array()}}),
              json({{"err", "Questa funzione non c'è ancora in questa versione (drop_files)."}}));
    EXPECT_EQ(page_call("wisp", "wisp_input", {{"kind", "kick"}})["err"].get<std::string>().substr(0, 38),
              "invalid args `kind` for command `wisp_");
    table->set_body<commands::CommandId::wisp_input>(
        [](commands::CallContext ctx, commands::args::WispInput a) -> asio::awaitable<commands::CommandResult> {
            co_return json{{"window", ctx.window}, {"kind", a.kind}};
        });
    EXPECT_EQ(page_call("wisp", "wisp_input", {{"kind", "click"}}),
              json({{"ok", {{"window", "wisp"}, {"kind", "click"}}}}));
    // The pet page may write into the native log; the bubble may not.
    EXPECT_EQ(eval("wisp", "window.shellTest.ipc.logLine('riga dalla pagina'); return 1;"), json(1));
    open_test_page("bubble");
    EXPECT_EQ(page_call("bubble", "shell:log|log", {{"level", 3}, {"message", "x"}, {"location", "y"}}),
              json({{"err", "Command shell:log|log not allowed by ACL"}}));
    EXPECT_EQ(page_call("bubble", "shell:window|set_ignore_cursor_events", {{"ignore", true}}), json({{"ok", nullptr}}));
    EXPECT_EQ(page_call("bubble", "get_ui_language"), json({{"ok", "it"}}));
}

// Every value a page sends is checked: a wrong one is an error answer to that
// call, and the program goes on answering.
TEST_F(ShellGui, WronglyTypedShellArgumentsAreErrorAnswers) {
    open_test_page("wisp");
    open_test_page("bubble");
    struct Case {
        const char* window;
        const char* command;
        json args;
        const char* error_start;
    };
    const Case cases[] = {
        {"wisp", "shell:event|listen", {{"event", "wisp://say"}, {"handler", nullptr}},
         "invalid args `handler` for command `listen`"},
        {"wisp", "shell:event|listen", {{"event", "wisp://say"}, {"handler", "7"}},
         "invalid args `handler` for command `listen`"},
        {"wisp", "shell:event|listen", {{"event", "wisp://say"}, {"handler", -1}},
         "invalid args `handler` for command `listen`"},
        {"wisp", "shell:event|listen", {{"event", 5}, {"handler", 1}}, "invalid args `event` for command `listen`"},
        {"wisp", "shell:event|listen", {{"event", "bad name!"}, {"handler", 1}},
         "invalid args `event` for command `listen`"},
        {"wisp", "shell:event|listen", json::array({1, 2}), "invalid args `event` for command `listen`"},
        {"wisp", "shell:event|unlisten", {{"event", "wisp://say"}, {"handler", 1.5}},
         "invalid args `handler` for command `unlisten`"},
        {"bubble", "shell:window|set_ignore_cursor_events", {{"ignore", "yes"}},
         "invalid args `ignore` for command `set_ignore_cursor_events`"},
        {"bubble", "shell:window|set_ignore_cursor_events", json::object(),
         "invalid args `ignore` for command `set_ignore_cursor_events`"},
        {"wisp", "shell:log|log", json::array({"riga"}), "invalid args `level` for command `log`"},
        {"wisp", "shell:log|log", {{"level", 3}, {"message", json::array({"riga"})}},
         "invalid args `message` for command `log`"},
        {"wisp", "shell:log|log", {{"level", "loud"}, {"message", "riga"}}, "invalid args `level` for command `log`"},
        {"wisp", "shell:log|log", {{"level", 9}, {"message", "riga"}}, "invalid args `level` for command `log`"},
        {"wisp", "shell:log|log", {{"level", 3}, {"message", "riga"}, {"location", 4}},
         "invalid args `location` for command `log`"},
    };
    for (const auto& c : cases) {
        const json answer = page_call(c.window, c.command, c.args);
        ASSERT_TRUE(answer.contains("err")) << c.command << " " << c.args.dump() << " -> " << answer.dump();
        EXPECT_TRUE(answer["err"].get<std::string>().starts_with(c.error_start))
            << c.command << " " << c.args.dump() << " -> " << answer.dump();
    }
    // Good values still pass, in the same windows.
    EXPECT_EQ(page_call("wisp", "shell:log|log", {{"level", 3}, {"message", "riga"}, {"location", "zirla"}}),
              json({{"ok", nullptr}}));
    EXPECT_EQ(page_call("wisp", "shell:log|log", {{"level", 2}, {"message", "riga"}}), json({{"ok", nullptr}}));
    EXPECT_EQ(page_call("bubble", "shell:window|set_ignore_cursor_events", {{"ignore", false}}),
              json({{"ok", nullptr}}));
    EXPECT_EQ(page_call("wisp", "get_ui_language")["ok"].is_string(), true);
}

TEST_F(ShellGui, MalformedMessagesAndAFaultInACommandAreErrorAnswers) {
    open_test_page("wisp");
    const char* post = "try { return { ok: await window.webkit.messageHandlers.norvik.postMessage(message) }; }"
                       " catch (e) { return { err: String(e) }; }";
    for (auto message : {"{", "[]", "{\"cmd\": 4}", "{\"cmd\": \"get_ui_language\", \"args\": \"x\"}"}) {
        const json answer = eval("wisp", post, {{"message", message}});
        ASSERT_TRUE(answer.contains("ok")) << message << " -> " << answer.dump();
        EXPECT_TRUE(json::parse(answer["ok"].get<std::string>()).contains("err") ||
                    json::parse(answer["ok"].get<std::string>()).contains("ok"))
            << message;
    }
    // Nesting far beyond any page's record is refused as malformed, for a
    // granted command and a refused one alike, and the program goes on.
    const char* nested =
        "const n = Number(depth);"
        "const message = '{\"cmd\":\"' + cmd + '\",\"args\":{\"a\":' + '['.repeat(n) + ']'.repeat(n) + '}}';"
        "return JSON.parse(await window.webkit.messageHandlers.norvik.postMessage(message));";
    for (auto cmd : {"get_ui_language", "save_settings", "shell:log|log"}) {
        EXPECT_EQ(eval("wisp", nested, {{"cmd", cmd}, {"depth", "100000"}}), json({{"err", "invalid IPC message"}}))
            << cmd;
    }
    EXPECT_EQ(eval("wisp", nested, {{"cmd", "get_ui_language"}, {"depth", "100"}})["ok"].is_string(), true);
    // A megabyte-long command name or repeated key comes back as its first 64 characters.
    const char* huge =
        "const k = 'k'.repeat(1000000);"
        "const message = part === 'cmd' ? JSON.stringify({ cmd: k })"
        " : '{\"cmd\":\"get_ui_language\",\"args\":{\"' + k + '\":1,\"' + k + '\":2}}';"
        "return JSON.parse(await window.webkit.messageHandlers.norvik.postMessage(message));";
    const std::string shown = std::string(64, 'k') + "…";
    EXPECT_EQ(eval("wisp", huge, {{"part", "cmd"}}), json({{"err", "Command " + shown + " not allowed by ACL"}}));
    EXPECT_EQ(eval("wisp", huge, {{"part", "key"}}),
              json({{"err", "invalid args `" + shown + "` for command `get_ui_language`: duplicate field `" + shown + "`"}}));
    invoke_throws = true;
    const json answer = page_call("wisp", "get_wisp_state");
    ASSERT_TRUE(answer.contains("err")) << answer.dump();
    invoke_throws = false;
    EXPECT_EQ(page_call("wisp", "get_ui_language")["ok"].is_string(), true);
}

TEST_F(ShellGui, WindowsMadeOnDemandHaveTheirLabelsGrants) {
    open_test_page("settings");
    open_test_page("chat");
    table->set_app_state_ready([] { return true; });
    EXPECT_EQ(page_call("settings", "open_document", {{"id", 3}})["err"],
              json("Questa funzione non c'è ancora in questa versione (open_document)."));
    EXPECT_EQ(page_call("chat", "open_document", {{"id", 3}}),
              json({{"err", "Command open_document not allowed by ACL"}}));
    EXPECT_EQ(page_call("chat", "save_settings", {{"values", json::object()}, {"moveConfirmed", false}}),
              json({{"err", "Command save_settings not allowed by ACL"}}));
    // Closing and opening again under the same label keeps the grants.
    ASSERT_TRUE(shell->close_window("settings"));
    EXPECT_FALSE(shell->has_window("settings"));
    open_test_page("settings");
    EXPECT_EQ(page_call("settings", "get_ui_language")["ok"].is_string(), true);
    // Web data of the windows that keep it stays in the folder given to the shell.
    EXPECT_TRUE(std::filesystem::is_directory(tmp->path() / "data/webview"));
}

// The icon a window carries for the title bar and the window switcher, as
// the display has it: each size with its non-premultiplied ARGB pixels.
std::map<int, std::vector<unsigned long>> window_icons(unsigned long xid) {
    GdkWindow* window = gdk_x11_window_lookup_for_display(gdk_display_get_default(), xid);
    std::map<int, std::vector<unsigned long>> icons;
    GdkAtom type = GDK_NONE;
    gint format = 0, length = 0;
    guchar* data = nullptr;
    if (!window || !gdk_property_get(window, gdk_atom_intern_static_string("_NET_WM_ICON"),
                                     gdk_atom_intern_static_string("CARDINAL"), 0, 1 << 20, FALSE, &type, &format,
                                     &length, &data)) {
        return icons;
    }
    // Items of 32 bits come as longs: width, height, then the rows.
    const auto* items = reinterpret_cast<const unsigned long*>(data);
    const std::size_t count = static_cast<std::size_t>(length) / sizeof(unsigned long);
    for (std::size_t i = 0; i + 2 <= count;) {
        const std::size_t w = items[i], h = items[i + 1];
        if (w != h || i + 2 + w * h > count) break;
        icons[static_cast<int>(w)].assign(items + i + 2, items + i + 2 + w * h);
        i += 2 + w * h;
    }
    g_free(data);
    return icons;
}

// The launcher's picture at a size, as the desktop's image loaders render
// it, in the icon's ARGB.
std::vector<unsigned long> launcher_picture(const std::string& svg, int size) {
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file_at_size(
        (required_path("NORVIK_SOURCE_DIR") / "icons" / svg).c_str(), size, size, nullptr);
    std::vector<unsigned long> argb;
    if (!pixbuf) return argb;
    const int stride = gdk_pixbuf_get_rowstride(pixbuf), channels = gdk_pixbuf_get_n_channels(pixbuf);
    const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const guchar* p = pixels + y * stride + x * channels;
            const unsigned long a = channels == 4 ? p[3] : 255;
            argb.push_back(a << 24 | static_cast<unsigned long>(p[0]) << 16 | static_cast<unsigned long>(p[1]) << 8 | p[2]);
        }
    }
    g_object_unref(pixbuf);
    return argb;
}

// How many pixels of two pictures of a size differ by more than a rounding
// in any channel.
int differing_pixels(const std::vector<unsigned long>& a, const std::vector<unsigned long>& b) {
    if (a.size() != b.size()) return -1;
    int differ = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        for (int shift : {0, 8, 16, 24}) {
            if (std::abs(static_cast<int>((a[i] >> shift) & 0xff) - static_cast<int>((b[i] >> shift) & 0xff)) > 2) {
                ++differ;
                break;
            }
        }
    }
    return differ;
}

// Every window, framed or not, carries the squirrel as its icon for the
// title bar and the window switcher: the launcher's picture at each size a
// desktop draws, the bolder small one below 32 pixels.
TEST_F(ShellGui, EveryWindowCarriesTheSquirrelAsItsIcon) {
    open_test_page("settings");
    open_test_page("chat");
    for (const char* label : {"settings", "chat"}) {
        SCOPED_TRACE(label);
        const auto icons = window_icons(*shell->x11_window(label));
        for (const int size : {16, 24, 32, 48, 64, 128}) {
            ASSERT_TRUE(icons.contains(size)) << size << " px";
            const auto picture = launcher_picture(size < 32 ? "norvik-small.svg" : "norvik.svg", size);
            EXPECT_EQ(differing_pixels(icons.at(size), picture), 0) << size << " px";
        }
    }
}

// A window closed and kept with its page while that page is still starting:
// the page's first calls, made while it is put aside, are served like any
// other, so opened again it has started and listens.
TEST_F(ShellGui, APageKeptAsideWhileStartingIsServed) {
    bool asked_language = false;
    stand_in = [&](const commands::PageCall& call) -> std::optional<commands::CommandResult> {
        if (call.name == "get_ui_language") asked_language = true;
        return std::nullopt;
    };
    auto decl = decl_for("chat", "shelltest.html");
    decl.keep_loaded = true;
    ASSERT_TRUE(shell->open_window(decl));
    // Closed in the same turn of the main loop: the page starts aside, and
    // its first call (its language) is answered there.
    ASSERT_TRUE(shell->close_window("chat"));
    ASSERT_FALSE(shell->has_window("chat"));
    EXPECT_TRUE(pump_until([&] { return asked_language; }, 20s));
    ASSERT_TRUE(shell->open_window(decl));
    EXPECT_TRUE(wait_in_page("chat", "return window.shellTestReady === true;", 60s));
    EXPECT_TRUE(shell->page_listens("chat", shell::shell_event::drag_drop));
}

// At the start the first declared window's page (the pet's) has the machine
// to itself: the others ask for their pages once it listens to an event,
// when one of them is shown, or after the longest wait.
TEST_F(ShellGui, TheFirstDeclaredPageLoadsAloneUntilItListens) {
    make_shell(std::chrono::hours(1));
    for (auto& decl : config.windows) decl.page = "shelltest.html#late-drops";
    ASSERT_GE(config.windows.size(), 2U);
    const std::string first = config.windows[0].label, second = config.windows[1].label;
    shell->create_declared_windows();
    ASSERT_TRUE(wait_in_page(first, "return window.shellTest !== undefined;"));
    EXPECT_FALSE(shell->page_asked(second));
    eval(first, "await window.shellTest.follow('wisp://anim'); return 1;");
    EXPECT_TRUE(shell->page_asked(second));
    EXPECT_TRUE(wait_in_page(second, "return window.shellTest !== undefined;"));
}

TEST_F(ShellGui, AWaitingPageLoadsWhenItsWindowShowsOrTheWaitEnds) {
    struct Case {
        const char* what;
        std::chrono::milliseconds wait;
        bool show;
    };
    for (const Case& c : {Case{"shown", std::chrono::hours(1), true}, Case{"wait over", 0ms, false}}) {
        SCOPED_TRACE(c.what);
        make_shell(c.wait);
        for (auto& decl : config.windows) decl.page = "shelltest.html#late-drops";
        const std::string first = config.windows[0].label, second = config.windows[1].label;
        shell->create_declared_windows();
        if (c.show) {
            EXPECT_FALSE(shell->page_asked(second));
            ASSERT_TRUE(shell->show_window(second));
        }
        EXPECT_TRUE(pump_until([&] { return shell->page_asked(second); }, 60s));
        EXPECT_TRUE(wait_in_page(second, "return window.shellTest !== undefined;"));
        // The first page never listened.
        EXPECT_FALSE(shell->page_listens(first, "wisp://anim"));
    }
}

TEST_F(ShellGui, EventsReachOnlyListeningPagesAsDataNeverAsScript) {
    open_test_page("bubble");
    open_test_page("wisp");
    eval("bubble", "await window.shellTest.follow('wisp://say'); return 1;");
    const json tricky = {{"text", "</script><b>x</b>\"'`${globalThis.pwned=1}\u2028\\"}, {"mood", "info"},
                         {"ttl_ms", nullptr}, {"progress", 0.5}};
    shell->emit("wisp://say", tricky);
    ASSERT_TRUE(wait_in_page("bubble", "return window.shellTest.received.length === 1;"));
    EXPECT_EQ(eval("bubble", "return window.shellTest.received[0];"), json({{"name", "wisp://say"}, {"payload", tricky}}));
    EXPECT_EQ(eval("bubble", "return typeof globalThis.pwned;"), json("undefined"));
    EXPECT_EQ(eval("wisp", "return window.shellTest.received.length;"), json(0));
    // From another thread, and after the page stopped listening.
    std::thread([&] { shell->emit_to("bubble", "wisp://say", {{"text", "2"}}); }).join();
    ASSERT_TRUE(wait_in_page("bubble", "return window.shellTest.received.length === 2;"));
    eval("bubble", "await window.shellTest.stops['wisp://say'](); return 1;");
    shell->emit("wisp://say", {{"text", "3"}});
    pump_for(300ms);
    EXPECT_EQ(eval("bubble", "return window.shellTest.received.length;"), json(2));
}

// What another thread sends just before the shell goes is dropped with it:
// the work waiting in the main loop must not reach a shell that is gone.
TEST_F(ShellGui, EventsFromAnotherThreadAreDroppedWithTheShell) {
    open_test_page("bubble");
    std::thread([&] {
        shell->emit("wisp://say", {{"text", "tardi"}});
        shell->emit_to("bubble", "wisp://say", {{"text", "tardi"}});
    }).join();
    shell.reset();
    shell::run_waiting_main_work();
}

// On a busy machine a page may load seconds after the program first speaks
// to it (the demo's greeting 2 s after the start): what was sent while it
// listened to nothing yet reaches it, in order, once it listens; a page that
// has listened once and stopped gets nothing.
TEST_F(ShellGui, EventsSentWhileAPageStartsReachItWhenItListens) {
    open_test_page("bubble", "shelltest.html#late-drops");
    shell->emit("wisp://say", {{"text", "uno"}});
    shell->emit_to("bubble", "wisp://say", {{"text", "due"}});
    shell->emit("wisp://bubble-hide", json::object());
    eval("bubble", "await window.shellTest.follow('wisp://say'); return 1;");
    ASSERT_TRUE(wait_in_page("bubble", "return window.shellTest.received.length === 2;"));
    EXPECT_EQ(eval("bubble", "return window.shellTest.received.map((r) => r.payload.text);"), json({"uno", "due"}));
    // The hide sent after them follows once the page listens to it; once the
    // page listens to anything, events of names it ignores are not kept.
    shell->emit("wisp://anim", {{"name", "idle"}});
    eval("bubble", "await window.shellTest.follow('wisp://anim'); await window.shellTest.follow('wisp://bubble-hide'); "
                   "return 1;");
    ASSERT_TRUE(wait_in_page("bubble", "return window.shellTest.received.length === 3;"));
    pump_for(300ms);
    EXPECT_EQ(eval("bubble", "return window.shellTest.received.map((r) => r.name);"),
              json({"wisp://say", "wisp://say", "wisp://bubble-hide"}));
}

// A hide sent between two messages is over once the page listens: the page
// shows the last message, not a bubble hidden after it.
TEST_F(ShellGui, HeldEventsKeepTheirOrderUpToTheLastOfTheNameListenedTo) {
    open_test_page("bubble", "shelltest.html#late-drops");
    shell->emit("wisp://say", {{"text", "A"}});
    shell->emit("wisp://bubble-hide", json::object());
    shell->emit("wisp://say", {{"text", "B"}});
    eval("bubble", "await window.shellTest.follow('wisp://say'); await window.shellTest.follow('wisp://bubble-hide'); "
                   "return 1;");
    ASSERT_TRUE(wait_in_page("bubble", "return window.shellTest.received.length === 2;"));
    pump_for(300ms);
    EXPECT_EQ(eval("bubble", "return window.shellTest.received.map((r) => r.payload.text ?? r.name);"),
              json({"A", "B"}));
}

TEST_F(ShellGui, PageHooksAreAwaited) {
    open_test_page("settings");
    eval("settings", "window.__wispFlush = async () => { await new Promise(r => setTimeout(r, 150)); "
                     "window.flushed = true; }; return 1;");
    std::optional<std::expected<bool, std::string>> result;
    shell->call_page_hook("settings", "__wispFlush", [&](std::expected<bool, std::string> r) { result = r; });
    ASSERT_TRUE(pump_until([&] { return result.has_value(); }, 5s));
    ASSERT_TRUE(*result);
    EXPECT_TRUE(**result);
    EXPECT_EQ(eval("settings", "return window.flushed === true;"), json(true));
    result.reset();
    shell->call_page_hook("settings", "__wispNotes", [&](std::expected<bool, std::string> r) { result = r; });
    ASSERT_TRUE(pump_until([&] { return result.has_value(); }, 5s));
    ASSERT_TRUE(*result);
    EXPECT_FALSE(**result);
}

TEST_F(ShellGui, NavigationNewWindowsAndInlineScriptsAreRefused) {
    open_test_page("wisp");
    EXPECT_EQ(eval("wisp", "return window.inlineScriptRan === undefined;"), json(true));
    EXPECT_EQ(eval("wisp", "return window.open('norvik://localhost/shelltest.html') === null;"), json(true));
    eval("wisp", "setTimeout(() => { location.href = 'https://example.invalid/'; }, 0); return 1;");
    pump_for(500ms);
    EXPECT_EQ(eval("wisp", "return location.href;"), json("norvik://localhost/shelltest.html"));
    EXPECT_EQ(shell->labels(), std::vector<std::string>{"wisp"});
    // Scripts may not load from elsewhere, not even as an inline element.
    EXPECT_EQ(eval("wisp", "const s = document.createElement('script'); s.textContent = 'window.injected = 1';"
                           "document.body.append(s); await new Promise(r => setTimeout(r, 50));"
                           "return window.injected === undefined;"),
              json(true));
}

TEST_F(ShellGui, TheIpcOriginIsOursAndRefusesEveryConnection) {
    // A local server on the origin's port: no page script may ever reach it.
    const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(80);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int one = 1;
    ::setsockopt(server, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    const bool listening = ::bind(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
                           ::listen(server, 4) == 0;
    open_test_page("wisp");
    const char* probe =
        "try { await fetch(url); return 'connected'; } catch (e) { return 'refused'; }";
    for (auto url : {"http://ipc.localhost/", "http://ipc.localhost/cmd", "ipc://localhost/cmd"}) {
        EXPECT_EQ(eval("wisp", probe, {{"url", url}}), json("refused")) << url;
    }
    if (listening) {
        pump_for(200ms);
        EXPECT_LT(::accept(server, nullptr, nullptr), 0) << "a page reached the local server";
    }
    ::close(server);
}

// A local server that counts the connections made to it.
class LoopbackServer {
public:
    explicit LoopbackServer(int port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<std::uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const int one = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 16) != 0) return;
        socklen_t len = sizeof addr;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
    }
    ~LoopbackServer() { ::close(fd_); }
    int port() const { return port_; }
    // Takes every connection that arrived so far; their count in all.
    int arrivals() {
        for (int c; (c = ::accept(fd_, nullptr, nullptr)) >= 0;) {
            ::close(c);
            ++arrived_;
        }
        return arrived_;
    }

private:
    int fd_ = -1;
    int port_ = 0;
    int arrived_ = 0;
};

// Pages reach only the program's own origin: no connection of any kind, let
// alone a request, is made to another scheme or host, not even with a user
// name in the address.
TEST_F(ShellGui, NoRequestFromAPageReachesALoopbackServer) {
    LoopbackServer any(0);
    ASSERT_NE(any.port(), 0);
    // The HTTP form of the old bridge origin, on its default port.
    LoopbackServer http(80);
    open_test_page("wisp");
    const std::string p = std::to_string(any.port());
    std::vector<std::string> targets{"http://127.0.0.1:" + p + "/", "http://localhost:" + p + "/",
                                     "http://u@ipc.localhost:" + p + "/", "http://ipc.localhost:" + p + "/"};
    if (http.port() == 80) {
        for (auto t : {"http://ipc.localhost/", "http://u@ipc.localhost/", "http://u:p@ipc.localhost/",
                       "http://IPC.localhost/", "http://127.0.0.1/"}) {
            targets.emplace_back(t);
        }
    }
    // Each way a page can ask for something: its outcome in the page, or
    // "sent" for the ways that tell the page nothing.
    const char* attempts = R"JS(
      const base = url;
      const settle = (p) => p.then(() => 'reached', () => 'refused');
      const out = {};
      out.fetch = await settle(fetch(base + 'fetch'));
      out.keepalive = await settle(fetch(base + 'keepalive', { method: 'POST', body: 'x', keepalive: true }));
      out.xhr = await new Promise((done) => {
        const x = new XMLHttpRequest();
        x.onload = () => done('reached');
        x.onerror = () => done('refused');
        try { x.open('GET', base + 'xhr'); x.send(); } catch { done('refused'); }
      });
      out.image = await new Promise((done) => {
        const i = new Image();
        i.onload = () => done('reached');
        i.onerror = () => done('refused');
        i.src = base + 'image.png';
      });
      out.socket = await new Promise((done) => {
        try {
          const w = new WebSocket(base.replace(/^http/, 'ws') + 'socket');
          w.onopen = () => done('reached');
          w.onerror = () => done('refused');
        } catch { done('refused'); }
      });
      try { navigator.sendBeacon(base + 'beacon', 'x'); } catch {}
      out.beacon = 'sent';
      const frame = document.createElement('iframe');
      frame.src = base + 'frame';
      document.body.append(frame);
      out.frame = 'sent';
      // Links clicked into this window or another one, from HTML and SVG.
      for (const [kind, target] of [['a', '_blank'], ['a', ''], ['a', '_top'], ['a', 'named'], ['svg', '_blank'],
                                    ['area', '_blank']]) {
        let link;
        if (kind === 'svg') {
          const svg = document.createElementNS('http://www.w3.org/2000/svg', 'svg');
          link = document.createElementNS('http://www.w3.org/2000/svg', 'a');
          link.setAttribute('href', base + 'svg-link');
          link.append(document.createElementNS('http://www.w3.org/2000/svg', 'rect'));
          svg.append(link);
          document.body.append(svg);
        } else {
          link = document.createElement(kind);
          link.href = base + 'link-' + (target || 'self');
          link.textContent = 'x';
          if (kind === 'area') {
            const map = document.createElement('map');
            map.append(link);
            document.body.append(map);
          } else {
            document.body.append(link);
          }
        }
        if (target) link.setAttribute('target', target);
        link.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true, view: window }));
        link.dispatchEvent(new MouseEvent('auxclick', { bubbles: true, cancelable: true, button: 1, view: window }));
      }
      out.links = 'sent';
      for (const rel of ['preconnect', 'dns-prefetch', 'prefetch', 'preload']) {
        const hint = document.createElement('link');
        hint.rel = rel;
        hint.href = base + rel;
        if (rel === 'preload') hint.as = 'fetch';
        document.head.append(hint);
      }
      out.hints = 'sent';
      setTimeout(() => { location.href = base + 'navigation'; }, 0);
      out.navigation = 'sent';
      return out;
    )JS";
    for (const auto& url : targets) {
        const json outcome = eval("wisp", attempts, {{"url", url}});
        for (const auto& [way, result] : outcome.items()) {
            EXPECT_NE(result, json("reached")) << way << " to " << url;
        }
        // What was sent without an answer to the page has the time to arrive
        // that a connection on this machine takes many times over.
        pump_until([&] { return any.arrivals() + http.arrivals() > 0; }, 1500ms);
        EXPECT_EQ(any.arrivals(), 0) << url;
        EXPECT_EQ(http.arrivals(), 0) << url;
        EXPECT_EQ(eval("wisp", "return location.href;"), json("norvik://localhost/shelltest.html")) << url;
    }
    // Other schemes lead nowhere either.
    for (auto url : {"ipc://localhost/cmd", "norvik://ipc.localhost/cmd", "norvik://localhost@127.0.0.1/x",
                     "file:///etc/hostname"}) {
        EXPECT_EQ(eval("wisp", "try { await fetch(url); return 'reached'; } catch { return 'refused'; }",
                       {{"url", url}}),
                  json("refused"))
            << url;
    }
}

// Without the request rules no page may load at all.
TEST_F(ShellGui, WithoutItsRequestRulesTheShellShowsNoPage) {
    const auto blocked = tmp->path() / "not-a-folder";
    write_file(blocked, "x");
    shell::ShellOptions options;
    options.config = &config;
    options.web_data = {tmp->path() / "data2/webview", blocked / "cache"};
    auto created = shell::Shell::create(std::move(options));
    ASSERT_FALSE(created);
    EXPECT_NE(created.error().find("not-a-folder"), std::string::npos) << created.error();
}

}  // namespace
}  // namespace norvik::test
