// The pet windows as the window manager and a person see them: their X
// properties, their place on every desktop however they were hidden and
// shown, transparency under a compositor, and a real drag of a file onto the
// pet.
#include <array>
#include <fstream>

#include <gtk/gtk.h>

#include "commands/dispatcher.h"
#include "platform/x_test_display.h"
#include "shell/gui_support.h"
#include "support/child_process.h"
#include "support/test_env.h"
#include "support/temp_dir.h"

// Xlib's macros (None, Status...) come last.
#include <gdk/gdkx.h>

namespace norvik::test {
namespace {
using nlohmann::json;
using namespace std::chrono_literals;

class PetWindow : public ShellFixture {
protected:
    std::string xprop(unsigned long xid) {
        std::string out;
        run_pumping({"xprop", "-id", std::to_string(xid)}, &out);
        return out;
    }
    // An opaque window of one colour, to look through the pet window at.
    GtkWidget* solid_window(int x, int y, int w, int h, const char* colour) {
        GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_decorated(GTK_WINDOW(win), FALSE);
        gtk_window_set_default_size(GTK_WINDOW(win), w, h);
        gtk_window_move(GTK_WINDOW(win), x, y);
        GtkCssProvider* css = gtk_css_provider_new();
        const std::string rule = std::string("window { background: ") + colour + "; }";
        gtk_css_provider_load_from_data(css, rule.c_str(), -1, nullptr);
        gtk_style_context_add_provider(gtk_widget_get_style_context(win), GTK_STYLE_PROVIDER(css),
                                       GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        g_object_unref(css);
        gtk_widget_show_all(win);
        return win;
    }
    void drag_onto_pet(const std::filesystem::path& file, bool drop);
    void show_pet_at(int x, int y) {
        open_test_page("wisp");
        shell->move_window("wisp", x, y);
        shell->show_window("wisp");
        ASSERT_TRUE(pump_until([&] { return shell->x11_window("wisp").has_value(); }, 5s));
        // Wait until the window manager has taken the window on (it gives a
        // window it manages WM_STATE) and the window is on screen.
        const auto xid = *shell->x11_window("wisp");
        ASSERT_TRUE(pump_until([&] {
            std::string info;
            run_pumping({"xwininfo", "-id", std::to_string(xid)}, &info);
            return xprop(xid).find("window state: Normal") != std::string::npos &&
                   info.find("Map State: IsViewable") != std::string::npos;
        }, 30s));
    }
};

TEST_F(PetWindow, PropertiesSeenByTheWindowManager) {
    show_pet_at(200, 200);
    const auto xid = shell->x11_window("wisp");
    ASSERT_TRUE(xid);
    const std::string props = xprop(*xid);
    for (auto state : {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"}) {
        EXPECT_NE(props.find(state), std::string::npos) << state << "\n" << props;
    }
    EXPECT_NE(props.find("_NET_WM_WINDOW_TYPE(ATOM) = _NET_WM_WINDOW_TYPE_UTILITY"), std::string::npos) << props;
    // Never takes the keyboard: the input hint is off.
    EXPECT_NE(props.find("Client accepts input or input focus: False"), std::string::npos) << props;
    // Sticky: on every desktop (window managers say so with the desktop
    // number all ones, some also with the sticky state).
    EXPECT_NE(props.find("_NET_WM_DESKTOP(CARDINAL) = 4294967295"), std::string::npos) << props;
    EXPECT_NE(props.find("WM_NAME(UTF8_STRING) = \"Norvik\""), std::string::npos) << props;
    // Undecorated through the Motif hints, and managed (not override-redirect).
    EXPECT_NE(props.find("_MOTIF_WM_HINTS"), std::string::npos) << props;
    std::string info;
    run_pumping({"xwininfo", "-id", std::to_string(*xid)}, &info);
    EXPECT_NE(info.find("Override Redirect State: no"), std::string::npos) << info;
    EXPECT_NE(info.find("Depth: 32"), std::string::npos) << info;
    EXPECT_NE(info.find("Width: 160"), std::string::npos) << info;
    EXPECT_NE(info.find("Height: 200"), std::string::npos) << info;
}

// A window manager forgets the desktop and the states of a window that is
// hidden; the pet must still be on every desktop, above the others, after
// each way the program hides and shows it, and so still be on the screen
// when the user switches to another desktop.
TEST_F(PetWindow, StaysOnEveryDesktopAndAboveHoweverItWasHiddenAndShown) {
    XTestDisplay x;
    ASSERT_TRUE(x.open());
    const int home = x.current_desktop();
    ASSERT_GE(home, 0);
    const int other = home == 0 ? 1 : 0;
    // The other tests on this display find their windows on this desktop.
    struct BackHome {
        XTestDisplay& x;
        int home;
        ~BackHome() {
            x.switch_desktop(home);
            pump_until([&] { return x.current_desktop() == home; }, 10s);
        }
    } back_home{x, home};
    show_pet_at(200, 200);
    const unsigned long pet = *shell->x11_window("wisp");
    const auto hide = [&] { shell->hide_window("wisp"); };
    const auto show = [&] { shell->show_window("wisp"); };
    const auto let_go = [&] { ASSERT_TRUE(pump_until([&] { return !x.viewable(pet); }, 10s)); };
    const struct {
        const char* way;
        std::function<void()> hide_and_show;
    } ways[] = {
        {"as made", [] {}},
        {"hidden, then shown once the window manager let it go", [&] {
             hide();
             let_go();
             show();
         }},
        {"hidden and shown in one go, as the desktop keeper does", [&] {
             hide();
             show();
         }},
        {"hidden twice, then shown twice", [&] {
             hide();
             hide();
             let_go();
             show();
             show();
         }},
        {"hidden again while the window manager still maps it", [&] {
             hide();
             show();
             hide();
             let_go();
             show();
         }},
    };
    for (const auto& w : ways) {
        SCOPED_TRACE(w.way);
        w.hide_and_show();
        const auto on_every_desktop_and_above = [&] {
            return x.viewable(pet) && x.window_desktop(pet) == 0xFFFFFFFFul &&
                   x.has_state(pet, "_NET_WM_STATE_ABOVE") && x.has_state(pet, "_NET_WM_STATE_SKIP_TASKBAR");
        };
        EXPECT_TRUE(pump_until(on_every_desktop_and_above, 10s))
            << "desktop " << x.window_desktop(pet).value_or(0) << ", viewable " << x.viewable(pet);
        x.switch_desktop(other);
        ASSERT_TRUE(pump_until([&] { return x.current_desktop() == other; }, 10s)) << "one desktop only";
        EXPECT_TRUE(pump_until(on_every_desktop_and_above, 10s)) << "gone at the desktop switch";
        x.switch_desktop(home);
        ASSERT_TRUE(pump_until([&] { return x.current_desktop() == home; }, 10s));
    }
}

// The toolkit measures drops against where it believes the window is. The
// window manager, taking the window into its frame at each show, may report
// the frame's first place; the window must not stay believed there while
// it rests, or every file dropped on it would be refused.
TEST_F(PetWindow, KnowsWhereItIsAfterEveryShow) {
    XTestDisplay x;
    ASSERT_TRUE(x.open());
    show_pet_at(300, 260);
    const unsigned long pet = *shell->x11_window("wisp");
    GdkWindow* window = gdk_x11_window_lookup_for_display(gdk_display_get_default(), pet);
    ASSERT_NE(window, nullptr);
    for (int show = 0; show < 12; ++show) {
        SCOPED_TRACE("show " + std::to_string(show));
        shell->hide_window("wisp");
        ASSERT_TRUE(pump_until([&] { return !x.viewable(pet); }, 10s));
        shell->show_window("wisp");
        ASSERT_TRUE(pump_until([&] { return x.viewable(pet); }, 10s));
        int believed_x = 0, believed_y = 0;
        const bool agree = pump_until(
            [&] {
                gdk_window_get_position(window, &believed_x, &believed_y);
                const auto real = x.rect(pet);
                return real && real->x == 300 && real->y == 260 && believed_x == 300 && believed_y == 260;
            },
            10s);
        EXPECT_TRUE(agree) << "believed at " << believed_x << "," << believed_y << ", on the screen at "
                           << x.rect(pet).value_or(platform::Rect{}).x << "," << x.rect(pet).value_or(platform::Rect{}).y;
    }
}

TEST_F(PetWindow, TransparentUnderTheCompositor) {
    GtkWidget* backdrop = solid_window(50, 50, 500, 500, "rgb(0,64,255)");
    show_pet_at(100, 100);
    // The screen as raw RGB bytes to read pixels from, and as a picture for a
    // person to look at beside the build.
    const auto raw = tmp->path() / "screen.rgb";
    const int width = gdk_screen_get_width(gdk_screen_get_default());
    std::string bytes;
    auto pixel = [&](int x, int y) {
        const std::size_t at = (static_cast<std::size_t>(y) * width + x) * 3;
        if (at + 3 > bytes.size()) return std::string("outside");
        char out[8];
        std::snprintf(out, sizeof out, "#%02X%02X%02X", static_cast<unsigned char>(bytes[at]),
                      static_cast<unsigned char>(bytes[at + 1]), static_cast<unsigned char>(bytes[at + 2]));
        return std::string(out);
    };
    const auto rect = shell->window_rect("wisp");
    ASSERT_TRUE(rect);
    // A busy machine paints the page late: look again until its square is
    // on the screen, then judge the whole picture.
    const auto limit = std::chrono::steady_clock::now() + 30s;
    for (;;) {
        ASSERT_EQ(run_pumping({"import", "-window", "root", "-depth", "8", "rgb:" + raw.string()}), 0);
        bytes = read_file(raw);
        if (pixel(rect->x + 80, rect->y + 100) == "#FF0000" || std::chrono::steady_clock::now() >= limit) break;
        pump_for(200ms);
    }
    if (const char* bin = std::getenv("NORVIK_BINARY_DIR")) {
        run_pumping({"import", "-window", "root", (std::filesystem::path(bin) / "pet-window.png").string()});
    }
    // Through the empty parts of the page the backdrop shows; the page's
    // square is drawn opaque.
    EXPECT_EQ(pixel(rect->x + 5, rect->y + 5), "#0040FF");
    EXPECT_EQ(pixel(rect->x + 150, rect->y + 190), "#0040FF");
    EXPECT_EQ(pixel(rect->x + 80, rect->y + 100), "#FF0000");
    // Blended, not cut to its drawing.
    EXPECT_FALSE(shown_parts(GDK_DISPLAY_XDISPLAY(gdk_display_get_default()), *shell->x11_window("wisp")));
    gtk_widget_destroy(backdrop);
}

// A window kept with its page (the chat bar) shows its page at rest from the
// moment the display maps it again, before the program has drawn anything:
// never the page as it was when closed, nor nothing while its page draws
// its reset. A page seen at rest only under the pointer, perhaps showing
// hovered parts, is pictured too: without a picture the window, shown again
// where the user left the pointer, waited unseen for its page every time.
TEST_F(ShellFixture, AKeptWindowShowsItsPageAtRestFromTheMomentItMapsAgain) {
    const KeptReopening seen = reopen_kept_window(false);
    expect_shown_at_rest_at_once(seen);
    // Blended by the compositing manager, the window is whole.
    EXPECT_FALSE(seen.mapped_parts);
}

TEST_F(ShellFixture, AKeptWindowLastSeenUnderThePointerShowsItsPageAtRestToo) {
    const KeptReopening seen = reopen_kept_window(true);
    expect_shown_at_rest_at_once(seen);
}

class OpaqueWindow : public PetWindow {};

TEST_F(OpaqueWindow, StaysSeeThroughUntilItsPixelsShowItsPage) {
    // A page that has drawn its frames but shows nothing yet: its window's
    // pixels are the engine's ground alone, as when a busy machine hands the
    // page's frame to the window late. The window waits for no clock here.
    auto decl = decl_for("settings", "shelltest.html#blank");
    decl.show_anyway_after = std::chrono::hours(1);
    ASSERT_TRUE(shell->open_window(decl));
    ASSERT_TRUE(wait_in_page("settings", "return window.shellTestReady === true;"));
    shell->show_window("settings");
    const auto wait = [&] { return *shell->page_wait_for_test("settings"); };
    ASSERT_TRUE(pump_until([&] { return wait().blank_paints > 0; }, 60s));
    ASSERT_TRUE(wait().waiting);
    const auto xid = shell->x11_window("settings");
    ASSERT_TRUE(xid);
    std::string opacity;
    run_pumping({"xprop", "-id", std::to_string(*xid), "_NET_WM_WINDOW_OPACITY"}, &opacity);
    EXPECT_NE(opacity.find("= 0\n"), std::string::npos) << opacity;

    // Hidden and shown again before its page showed, it waits again.
    const int blank_before = wait().blank_paints;
    shell->hide_window("settings");
    shell->show_window("settings");
    ASSERT_TRUE(wait().waiting);
    ASSERT_TRUE(pump_until([&] { return wait().blank_paints > blank_before; }, 60s));
    ASSERT_TRUE(wait().waiting);

    // Once the page shows something, the window is made opaque, with the
    // page's square already in its pixels.
    eval("settings", "document.getElementById('app').hidden = false; return true;");
    ASSERT_TRUE(pump_until([&] { return !wait().waiting; }, 60s));
    // Full opacity is the property's absence. The window asks the X server
    // for it after the wait ends, and the request reaches the server on the
    // toolkit's next flush: xprop, a client of its own, may ask first.
    EXPECT_TRUE(pump_until([&] {
        opacity.clear();
        run_pumping({"xprop", "-id", std::to_string(*xid), "_NET_WM_WINDOW_OPACITY"}, &opacity);
        return opacity.find("not found") != std::string::npos;
    }, 30s)) << opacity;
    GtkWindow* window = shown_window_titled(decl.title);
    ASSERT_TRUE(window);
    GdkPixbuf* pixels = gdk_pixbuf_get_from_window(gtk_widget_get_window(GTK_WIDGET(window)), 80, 100, 1, 1);
    ASSERT_TRUE(pixels);
    const guchar* p = gdk_pixbuf_read_pixels(pixels);
    EXPECT_EQ((std::array<int, 3>{p[0], p[1], p[2]}), (std::array<int, 3>{255, 0, 0}));
    g_object_unref(pixels);
}

// A window given the keyboard shows within moments though its page shows
// nothing, whatever it would wait otherwise: the user types into it. A kept
// one shown again shows its page's last frame (it stayed unseen for 20 s
// when its page did not draw its reset); one shown the first time its empty
// view.
TEST_F(OpaqueWindow, GivenTheKeyboardItShowsThoughItsPageShowsNothing) {
    EXPECT_TRUE(focused_window_shows_though_its_page_shows_nothing("ask", false, false));
    EXPECT_TRUE(focused_window_shows_though_its_page_shows_nothing("settings", false, true));
    const auto xid = shell->x11_window("settings");
    ASSERT_TRUE(xid);
    std::string opacity;
    EXPECT_TRUE(pump_until([&] {
        opacity.clear();
        run_pumping({"xprop", "-id", std::to_string(*xid), "_NET_WM_WINDOW_OPACITY"}, &opacity);
        return opacity.find("not found") != std::string::npos;
    }, 30s)) << opacity;
}

// A file manager's window at (700, 100), in a process of its own, offering
// `file` to drag.
std::unique_ptr<ChildProcess> drag_source(const std::filesystem::path& file) {
    auto source = std::make_unique<ChildProcess>(
        std::vector<std::string>{required_env("NORVIK_DRAG_SOURCE"), "700", "100", file.string()});
    pump_for(1000ms);
    return source;
}

// Drags `file` from a file manager's window onto the pet with the pointer,
// and releases it on the pet (`drop`) or back on the source. The synthetic
// pointer on the test display now and then starts a drag that the window
// system never delivers to any target: the gesture is then made again, at
// most three times, judged by whether the page heard the drag at all.
void PetWindow::drag_onto_pet(const std::filesystem::path& file, bool drop) {
    const auto pet = shell->window_rect("wisp");
    ASSERT_TRUE(pet);
    const auto at = [&](int dx, int dy) {
        return std::vector<std::string>{"mousemove", std::to_string(pet->x + dx), std::to_string(pet->y + dy), "sleep",
                                        "0.3"};
    };
    for (int attempt = 0; attempt < 3; ++attempt) {
        const auto source = drag_source(file);
        std::vector<std::string> gesture{"xdotool", "mousemove", "760", "160", "mousedown", "1", "sleep", "0.2",
                                         "mousemove", "780", "180", "sleep", "0.2", "mousemove", "500", "180", "sleep",
                                         "0.2"};
        for (const auto& part : {at(80, 100), at(84, 104)}) gesture.insert(gesture.end(), part.begin(), part.end());
        if (!drop) {
            for (const char* part : {"mousemove", "500", "180", "sleep", "0.2", "mousemove", "750", "150", "sleep",
                                     "0.3"}) {
                gesture.emplace_back(part);
            }
        }
        gesture.insert(gesture.end(), {"mouseup", "1"});
        ASSERT_EQ(run_pumping(gesture), 0);
        if (wait_in_page("wisp", "return window.shellTest.drags.length > 0;", 3s)) return;
    }
    FAIL() << "no drag reached the pet in three gestures";
}

// A real pointer drag from another program. On Xvfb the synthetic pointer
// now and then loses the drag between the two programs, so this runs only
// on request (--gtest_also_run_disabled_tests); the drops below take the
// same road from the point where the toolkit has the dropped addresses.
TEST_F(PetWindow, DISABLED_RealPointerDragFromAnotherProgram) {
    const auto file = tmp->path() / "fattura luglio.pdf";
    write_file(file, "%PDF-1.4\n");
    show_pet_at(100, 100);
    drag_onto_pet(file, true);
    ASSERT_TRUE(wait_in_page("wisp", "return window.shellTest.dropCalls.length === 1;"))
        << eval("wisp", "return window.shellTest.drags;").dump();
    EXPECT_TRUE(accepted->contains(file));
}

TEST_F(PetWindow, DroppedFilesAreAcceptedBeforeThePageHearsOfThem) {
    const auto file = tmp->path() / "fattura luglio.pdf";
    write_file(file, "%PDF-1.4\n");
    // The page's command checks what the shell accepted by the time it runs.
    table->set_body<commands::CommandId::drop_files>(
        [this](commands::CallContext, commands::args::DropFiles a) -> asio::awaitable<commands::CommandResult> {
            for (const auto& p : a.paths) {
                if (!accepted->contains(p)) co_return std::unexpected("not accepted: " + p);
            }
            co_return json(a.paths.size());
        });
    show_pet_at(100, 100);
    gchar* uri = g_filename_to_uri(file.c_str(), nullptr, nullptr);
    // A web address among the files is not something the user handed over.
    ASSERT_TRUE(shell->receive_drop_for_test("wisp", {uri, "https://example.invalid/x.pdf"}, 80, 100));
    g_free(uri);
    ASSERT_TRUE(wait_in_page("wisp", "return window.shellTest.dropCalls.length === 1;"))
        << eval("wisp", "return window.shellTest.drags;").dump();
    EXPECT_EQ(eval("wisp", "return window.shellTest.dropCalls[0];"), json({{"ok", 1}}));
    EXPECT_EQ(eval("wisp", "return window.shellTest.drags.at(-1);"),
              json({{"type", "drop"}, {"paths", {file.string()}}, {"position", {{"x", 80}, {"y", 100}}}}));
    EXPECT_EQ(accepted->entries(), std::vector<std::filesystem::path>{file});
    // The page never navigated to the file.
    EXPECT_EQ(eval("wisp", "return location.href;"), json("norvik://localhost/shelltest.html"));
}

// File names are bytes here: a name that is not text reaches the page as
// text it can show, and the page's command about it finds the very file.
TEST_F(PetWindow, NamesThatAreNotTextAreDroppedAndFoundAgain) {
    const std::vector<std::filesystem::path> files{tmp->path() / "fattura \xff.pdf", tmp->path() / "fattura \xfe.pdf",
                                                   tmp->path() / "nota.txt"};
    std::vector<std::string> uris;
    for (const auto& f : files) {
        write_file(f, "x");
        gchar* uri = g_filename_to_uri(f.c_str(), nullptr, nullptr);
        uris.emplace_back(uri);
        g_free(uri);
    }
    std::vector<std::filesystem::path> found;
    table->set_body<commands::CommandId::drop_files>(
        [&](commands::CallContext, commands::args::DropFiles a) -> asio::awaitable<commands::CommandResult> {
            for (const auto& text : a.paths) {
                auto path = accepted->resolve(text);
                if (!path) co_return std::unexpected("not accepted: " + text);
                found.push_back(*path);
            }
            co_return json(a.paths.size());
        });
    show_pet_at(100, 100);
    ASSERT_TRUE(shell->receive_drop_for_test("wisp", uris, 80, 100));
    ASSERT_TRUE(wait_in_page("wisp", "return window.shellTest.dropCalls.length === 1;"))
        << eval("wisp", "return window.shellTest.drags;").dump();
    EXPECT_EQ(eval("wisp", "return window.shellTest.dropCalls[0];"), json({{"ok", 3}}));
    EXPECT_EQ(found, files);
    const json shown = eval("wisp", "return window.shellTest.drags.at(-1).paths;");
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_TRUE(shown[0].get<std::string>().ends_with("fattura \uFFFD.pdf")) << shown;
    EXPECT_NE(shown[0], shown[1]);
    EXPECT_EQ(shown[2], files[2].string());
    // The shell goes on working.
    EXPECT_EQ(page_call("wisp", "get_ui_language")["ok"].is_string(), true);
}

// A page that does not listen to drops yet (the pet's page is still
// starting) would hear nothing of a drop: the window refuses it, hands
// nothing over, and takes the next drop once the page listens.
TEST_F(PetWindow, ADropBeforeThePageListensIsRefusedAndTheNextOneTaken) {
    const auto file = tmp->path() / "fattura luglio.pdf";
    write_file(file, "%PDF-1.4\n");
    table->set_body<commands::CommandId::drop_files>(
        [](commands::CallContext, commands::args::DropFiles a) -> asio::awaitable<commands::CommandResult> {
            co_return json(a.paths.size());
        });
    open_test_page("wisp", "shelltest.html#late-drops");
    shell->show_window("wisp");
    gchar* uri = g_filename_to_uri(file.c_str(), nullptr, nullptr);
    const std::vector<std::string> uris{uri};
    g_free(uri);

    EXPECT_FALSE(shell->receive_drop_for_test("wisp", uris, 80, 100));
    EXPECT_EQ(accepted->size(), 0u);

    ASSERT_EQ(eval("wisp", "await window.shellTest.listenToDrops(); return true;"), json(true));
    ASSERT_TRUE(shell->receive_drop_for_test("wisp", uris, 80, 100));
    ASSERT_TRUE(wait_in_page("wisp", "return window.shellTest.dropCalls.length === 1;"))
        << eval("wisp", "return window.shellTest.drags;").dump();
    EXPECT_EQ(eval("wisp", "return window.shellTest.dropCalls[0];"), json({{"ok", 1}}));
    // The refused drop never reached the page.
    EXPECT_EQ(eval("wisp", "return window.shellTest.drags.length;"), json(1));
    EXPECT_EQ(accepted->entries(), std::vector<std::filesystem::path>{file});
}

TEST_F(PetWindow, ADropWithoutFilesAddsNothingAndEndsTheDrag) {
    show_pet_at(100, 100);
    EXPECT_FALSE(shell->receive_drop_for_test("wisp", {"https://example.invalid/a.pdf"}, 10, 10));
    ASSERT_TRUE(wait_in_page("wisp", "return window.shellTest.drags.length === 1;"));
    EXPECT_EQ(eval("wisp", "return window.shellTest.drags[0].type;"), json("leave"));
    EXPECT_EQ(accepted->size(), 0u);
    EXPECT_FALSE(shell->receive_drop_for_test("chat", {"file:///tmp/x"}, 0, 0));
}

}  // namespace
}  // namespace norvik::test
