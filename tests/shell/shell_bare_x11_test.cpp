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
#include "support/child_process.h"
#include "support/test_env.h"

// Xlib's macros (None, Status...) come last.
#include <gdk/gdkx.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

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

// The pixels of the screen inside `parts` of a window at `at` that are
// black: with nothing to blend them, its clear pixels.
int black_pixels(const platform::Rect& at, const std::vector<platform::Rect>& parts) {
    int black = 0;
    for (const platform::Rect& part : parts) {
        GdkPixbuf* pixels = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), at.x + part.x, at.y + part.y,
                                                       part.width, part.height);
        if (!pixels) return -1;
        const guchar* data = gdk_pixbuf_read_pixels(pixels);
        const int stride = gdk_pixbuf_get_rowstride(pixels), channels = gdk_pixbuf_get_n_channels(pixels);
        for (int y = 0; y < part.height; ++y) {
            for (int x = 0; x < part.width; ++x) {
                const guchar* p = data + y * stride + x * channels;
                if (p[0] == 0 && p[1] == 0 && p[2] == 0) ++black;
            }
        }
        g_object_unref(pixels);
    }
    return black;
}

// A window of another program, one colour, where a see-through window of
// ours goes over it: what shows and takes clicks beside our drawing.
class WindowBelow {
public:
    WindowBelow(int x, int y, int width, int height, unsigned long colour) : dpy_(XOpenDisplay(test_display().c_str())) {
        if (!dpy_) return;
        window_ = XCreateSimpleWindow(dpy_, DefaultRootWindow(dpy_), x, y, static_cast<unsigned>(width),
                                      static_cast<unsigned>(height), 0, 0, colour);
        XSelectInput(dpy_, window_, ButtonPressMask);
        // Placed where asked, not where the window manager would choose.
        XSizeHints hints{};
        hints.flags = USPosition | USSize;
        hints.x = x;
        hints.y = y;
        hints.width = width;
        hints.height = height;
        XSetWMNormalHints(dpy_, window_, &hints);
        XMapRaised(dpy_, window_);
        XSync(dpy_, False);
    }
    ~WindowBelow() {
        if (dpy_) XCloseDisplay(dpy_);
    }
    bool shown() {
        return dpy_ && wait_until([&] {
            XWindowAttributes a{};
            return XGetWindowAttributes(dpy_, window_, &a) && a.map_state == IsViewable;
        }, 30s);
    }
    // A press and release of the primary button at (x, y) on the screen.
    void click(int x, int y) {
        XTestFakeMotionEvent(dpy_, -1, x, y, 0);
        XTestFakeButtonEvent(dpy_, 1, True, 0);
        XTestFakeButtonEvent(dpy_, 1, False, 0);
        XSync(dpy_, False);
    }
    // The presses this window has received so far.
    int presses() {
        XEvent e;
        while (XCheckWindowEvent(dpy_, window_, ButtonPressMask, &e)) ++presses_;
        return presses_;
    }

private:
    Display* dpy_;
    Window window_ = 0;
    int presses_ = 0;
};

// With no compositing manager to blend it, a see-through window shows and
// takes clicks only where its page draws: beside its drawing the window
// below shows, never black, and gets the clicks. The parts follow the
// drawing; a compositing manager that starts shows the whole window again,
// blended, and once it goes the window is cut to its drawing again.
TEST_F(BareDesktop, ASeeThroughWindowShowsAndTakesClicksOnlyWhereItsPageDraws) {
    constexpr unsigned long kBelow = 0x00C000;
    const std::array<int, 3> below_colour{0x00, 0xC0, 0x00}, red{255, 0, 0};
    // Framed by the window manager: its inside begins below its title.
    WindowBelow below(60, 40, 300, 300, kBelow);
    ASSERT_TRUE(below.shown());
    open_test_page("wisp");
    eval("wisp", "window.presses = []; addEventListener('mousedown', (e) => presses.push(e.button)); return true;");
    shell->move_window("wisp", 100, 80);
    shell->show_window("wisp");
    XTestDisplay x;
    ASSERT_TRUE(x.open());
    const unsigned long xid = *shell->x11_window("wisp");
    // The page's square, at (60, 80) in the window, 40 pixels wide.
    const std::vector<platform::Rect> square{{60, 80, 40, 40}};
    std::optional<platform::Rect> at;
    ASSERT_TRUE(pump_until([&] {
        at = x.viewable(xid) ? x.rect(xid) : std::nullopt;
        return at && x.shown_parts(xid) == square && screen_pixel(at->x + 80, at->y + 100) == red;
    }, 60s));
    EXPECT_EQ(black_pixels(*at, square), 0);
    EXPECT_EQ(screen_pixel(at->x + 5, at->y + 5), below_colour);
    EXPECT_EQ(screen_pixel(at->x + 150, at->y + 140), below_colour);

    // Beside the square the click reaches the window below; on it, the page.
    below.click(at->x + 20, at->y + 20);
    EXPECT_TRUE(pump_until([&] { return below.presses() == 1; }, 30s));
    below.click(at->x + 80, at->y + 100);
    EXPECT_TRUE(wait_in_page("wisp", "return presses.length === 1;", 30s));
    EXPECT_EQ(below.presses(), 1);

    // The page draws elsewhere: the window shows there, and no longer where
    // it drew before.
    eval("wisp", "const dot = document.getElementById('dot'); dot.style.left = '120px'; dot.style.top = '20px';"
                 " dot.style.width = '30px'; dot.style.height = '50px'; return true;");
    const std::vector<platform::Rect> moved{{120, 20, 30, 50}};
    EXPECT_TRUE(pump_until([&] {
        return x.shown_parts(xid) == moved && screen_pixel(at->x + 130, at->y + 40) == red;
    }, 30s));
    EXPECT_EQ(black_pixels(*at, moved), 0);
    EXPECT_EQ(screen_pixel(at->x + 80, at->y + 100), below_colour);

    // A frame that draws nothing, then the square again, and the page keeps
    // still: the window shows the square, though the frame before drew
    // nothing to confirm it.
    eval("wisp", "document.getElementById('dot').style.visibility = 'hidden'; return true;");
    EXPECT_TRUE(pump_until([&] {
        const auto parts = x.shown_parts(xid);
        return parts && parts->empty();
    }, 30s));
    eval("wisp", "document.getElementById('dot').style.visibility = ''; return true;");
    EXPECT_TRUE(pump_until([&] {
        return x.shown_parts(xid) == moved && screen_pixel(at->x + 130, at->y + 40) == red;
    }, 30s)) << "still empty after a frame that drew nothing";

    const auto blended = [] { return gdk_screen_is_composited(gdk_screen_get_default()); };
    auto compositing = OwnBareDesktop::start_compositing();
    EXPECT_TRUE(pump_until([&] { return blended() && !x.shown_parts(xid); }, 30s)) << "still cut under a compositor";
    compositing.reset();
    EXPECT_TRUE(pump_until([&] { return !blended() && x.shown_parts(xid) == moved; }, 30s))
        << "not cut again once the compositor went";
}

// With no compositing manager too, a window kept with its page is framed at
// its place showing its page at rest from the moment it maps again, never
// held off the screen while its page draws its reset.
TEST_F(BareDesktop, AKeptWindowShowsItsPageAtRestFromTheMomentItMapsAgain) {
    const KeptReopening seen = reopen_kept_window(false);
    expect_shown_at_rest_at_once(seen);
    // See-through, it showed only the page's square from the moment it mapped.
    EXPECT_EQ(seen.mapped_parts, (std::vector<platform::Rect>{{60, 80, 40, 40}}));
}

// A window given the keyboard shows at its place within moments though its
// page shows nothing, see-through or not, whatever it would wait otherwise:
// the user types into it. A kept one shown again shows its page's last
// frame (its page does not draw its reset); one shown the first time its
// empty view.
TEST_F(BareDesktop, GivenTheKeyboardAWindowShowsThoughItsPageShowsNothing) {
    struct Case {
        const char* label;
        bool transparent;
        bool shown_before;
    };
    for (const Case c : {Case{"settings", false, true}, Case{"ask", true, true}, Case{"preview", false, false},
                         Case{"welcome", true, false}}) {
        SCOPED_TRACE(c.label);
        const std::string label = c.label;
        EXPECT_TRUE(focused_window_shows_though_its_page_shows_nothing(label, c.transparent, c.shown_before));
        EXPECT_FALSE(shell->page_wait_for_test(label)->off_screen);
        XTestDisplay x;
        ASSERT_TRUE(x.open());
        const unsigned long xid = *shell->x11_window(label);
        std::optional<platform::Rect> at;
        EXPECT_TRUE(pump_until([&] { return x.viewable(xid) && (at = x.rect(xid)) && at->x < 1000; }, 30s))
            << (at ? std::to_string(at->x) : "?");
    }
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
