// The shell on a desktop with a window manager and no compositing manager,
// where a window's opacity does nothing: a display of the test's own, since
// every display of the test pool composites.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <memory>

#include <gtk/gtk.h>

#include "platform/x_test_display.h"
#include "shell/bare_desktop.h"
#include "shell/gui_support.h"

// Xlib's macros (None, Status...) come last.
#include <gdk/gdkx.h>

namespace norvik::test {
namespace {

using namespace std::chrono_literals;

class BareDesktop : public ShellFixture {
protected:
    static void SetUpTestSuite() {
        auto started = OwnBareDesktop::start();
        ASSERT_TRUE(started) << started.error();
        desktop_ = std::move(*started);
    }
    static void TearDownTestSuite() { desktop_.reset(); }
    void SetUp() override {
        ShellFixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_TRUE(OwnBareDesktop::window_manager_ready(30s));
    }

    // Opens the settings window at 100, 80 on the test page with nothing
    // drawn yet, its script started, and shows it.
    void show_blank_settings(bool transparent) {
        auto decl = decl_for("settings", "shelltest.html#blank");
        decl.show_anyway_after = std::chrono::hours(1);
        decl.x = 100;
        decl.y = 80;
        decl.transparent = transparent;
        ASSERT_TRUE(shell->open_window(decl));
        ASSERT_TRUE(wait_in_page("settings", "return window.shellTestReady === true;"));
        shell->show_window("settings");
    }

    static std::unique_ptr<OwnBareDesktop> desktop_;
};

std::unique_ptr<OwnBareDesktop> BareDesktop::desktop_;

// The screen's pixel at a point, as the display has it: with no compositing
// manager, the pixel of the topmost window shown there.
std::array<int, 3> screen_pixel(int x, int y) {
    GdkPixbuf* pixels = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), x, y, 1, 1);
    if (!pixels) return {-1, -1, -1};
    const guchar* p = gdk_pixbuf_read_pixels(pixels);
    const std::array<int, 3> rgb{p[0], p[1], p[2]};
    g_object_unref(pixels);
    return rgb;
}

// With no compositing manager too, a window kept with its page is framed at
// its place showing its page at rest from the moment it maps again, never
// held off the screen while its page draws its reset.
TEST_F(BareDesktop, AKeptWindowShowsItsPageAtRestFromTheMomentItMapsAgain) {
    expect_shown_at_rest_at_once(reopen_kept_window(false));
}

// A shown window whose page has drawn but shows nothing yet shows not one
// pixel, nor a frame: it is beyond the screen's right edge, and the screen
// where it goes stays as it was. Moved meanwhile, it shows at its new place
// once its page shows, with the page's pixels. A see-through window waits
// too: with no compositing manager to blend it, its clear pixels are black.
TEST_F(BareDesktop, ShowsNoPixelOfAWindowUntilItsPageShows) {
    ASSERT_FALSE(gdk_screen_is_composited(gdk_screen_get_default()));
    // The screen one colour, neither the engine's white ground, a frame's
    // colours, black nor the page's red square (at 80, 100 in the window).
    Display* dpy = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
    XSetWindowBackground(dpy, DefaultRootWindow(dpy), 0x0040FF);
    XClearWindow(dpy, DefaultRootWindow(dpy));
    XSync(dpy, False);
    const std::array<int, 3> backdrop{0x00, 0x40, 0xFF};

    for (const bool transparent : {false, true}) {
        SCOPED_TRACE(transparent ? "see-through" : "opaque");
        ASSERT_NO_FATAL_FAILURE(show_blank_settings(transparent));
        const auto wait = [&] { return *shell->page_wait_for_test("settings"); };
        XTestDisplay x;
        ASSERT_TRUE(x.open());
        const unsigned long xid = *shell->x11_window("settings");
        ASSERT_TRUE(pump_until([&] { return x.viewable(xid); }, 30s));
        // The window has painted its empty view, or shows it already.
        ASSERT_TRUE(pump_until([&] { return wait().blank_paints > 0 || !wait().waiting; }, 60s));
        EXPECT_TRUE(wait().waiting);
        EXPECT_TRUE(wait().off_screen);
        const int screen_width = gdk_window_get_width(gdk_get_default_root_window());
        const auto held = x.rect(xid);
        ASSERT_TRUE(held);
        EXPECT_GE(held->x, screen_width);
        // Where its frame's title and its page would be.
        EXPECT_EQ(screen_pixel(150, 85), backdrop);
        EXPECT_EQ(screen_pixel(180, 200), backdrop);

        // Hidden and shown again while it waits: it waits again, off the screen.
        shell->hide_window("settings");
        EXPECT_FALSE(wait().off_screen);
        shell->show_window("settings");
        EXPECT_TRUE(wait().waiting);
        EXPECT_TRUE(wait().off_screen);
        ASSERT_TRUE(pump_until([&] { return x.viewable(xid); }, 30s));
        EXPECT_GE(x.rect(xid)->x, screen_width);

        // Moved while it waits: the move is kept for its showing.
        ASSERT_TRUE(shell->move_window("settings", 140, 90));
        EXPECT_EQ(shell->window_rect("settings")->x, 140);
        EXPECT_TRUE(wait().off_screen);

        eval("settings", "document.getElementById('app').hidden = false; return true;");
        ASSERT_TRUE(pump_until([&] { return !wait().waiting; }, 60s));
        EXPECT_FALSE(wait().off_screen);
        // Framed at its place (the frame's corner where it was asked to be),
        // the page's square on the screen.
        std::optional<platform::Rect> placed;
        std::array<int, 3> seen{};
        EXPECT_TRUE(pump_until([&] {
            placed = x.viewable(xid) ? x.rect(xid) : std::nullopt;
            if (!placed || placed->x < 140 || placed->x > 150 || placed->y < 90 || placed->y > 130) return false;
            seen = screen_pixel(placed->x + 80, placed->y + 100);
            return seen == std::array<int, 3>{255, 0, 0};
        }, 30s)) << (placed ? std::to_string(placed->x) + "," + std::to_string(placed->y) : std::string("not shown"))
                 << " " << seen[0] << "," << seen[1] << "," << seen[2];
        ASSERT_TRUE(shell->close_window("settings"));
        // The screen where it was is the backdrop again for the next one.
        ASSERT_TRUE(pump_until([&] { return screen_pixel(180, 200) == backdrop; }, 30s));
    }
}

// Brought to its place once its page shows, a window shows the page's
// pixels from the moment it is framed there, before the toolkit has painted
// it again: never its bare inside, or black, for the instant in between.
TEST_F(BareDesktop, AWindowBroughtToItsPlaceShowsItsPageAtOnce) {
    Display* dpy = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
    XSetWindowBackground(dpy, DefaultRootWindow(dpy), 0x0040FF);
    XClearWindow(dpy, DefaultRootWindow(dpy));
    XSync(dpy, False);
    for (const bool transparent : {false, true}) {
        SCOPED_TRACE(transparent ? "see-through" : "opaque");
        ASSERT_NO_FATAL_FAILURE(show_blank_settings(transparent));
        const auto wait = [&] { return *shell->page_wait_for_test("settings"); };
        ASSERT_TRUE(pump_until([&] { return wait().blank_paints > 0; }, 60s));
        ASSERT_TRUE(wait().off_screen);
        XTestDisplay x;
        ASSERT_TRUE(x.open());
        const unsigned long xid = *shell->x11_window("settings");

        // The page shows its square; the main loop turns only until the
        // window is sent to its place, and then no more: what the screen
        // shows there is what the display itself shows of the window.
        shell->call_page_function("settings", "document.getElementById('app').hidden = false; return true;", {},
                                  nullptr);
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (wait().waiting && std::chrono::steady_clock::now() < deadline) g_main_context_iteration(nullptr, FALSE);
        ASSERT_FALSE(wait().waiting);
        gdk_display_flush(gdk_display_get_default());
        // Framed: in the window manager's frame, and on the screen with it.
        std::optional<platform::Rect> placed;
        const bool framed = wait_until([&] {
            Window root = 0, parent = 0, *children = nullptr;
            unsigned count = 0;
            if (!XQueryTree(dpy, xid, &root, &parent, &children, &count)) return false;
            if (children) XFree(children);
            placed = x.viewable(xid) ? x.rect(xid) : std::nullopt;
            return parent != root && placed && placed->x >= 100 && placed->x < 200 && placed->y >= 80 && placed->y < 200;
        }, 30s);
        ASSERT_TRUE(framed);
        const auto seen = screen_pixel(placed->x + 80, placed->y + 100);
        EXPECT_EQ(seen, (std::array<int, 3>{255, 0, 0})) << seen[0] << "," << seen[1] << "," << seen[2];
        ASSERT_TRUE(shell->close_window("settings"));
        pump_for(100ms);
    }
}

}  // namespace
}  // namespace norvik::test
