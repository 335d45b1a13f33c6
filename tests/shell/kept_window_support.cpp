// A kept window shown again, read back from the display before the program
// has drawn it (see ShellFixture::reopen_kept_window).
#include <gtk/gtk.h>

#include "platform/x_test_display.h"
#include "shell/gui_support.h"
#include "support/child_process.h"

// Xlib's macros (None, Status...) come last.
#include <gdk/gdkx.h>

namespace norvik::test {
namespace {

using namespace std::chrono_literals;

// Where the window is asked to be.
constexpr int kAt = 40;
// The page's square, at (60, 80) to (100, 120) in the window.
constexpr int kSquareX = 80, kSquareY = 100;
constexpr std::array<int, 3> kRed{255, 0, 0}, kGreen{0, 255, 0};

// Asked on the toolkit's own connection, which reads the answer without
// handling any event: the main loop does not turn.
std::optional<XWindowAttributes> attributes_of(Display* dpy, Window w) {
    GdkDisplay* display = gdk_display_get_default();
    gdk_x11_display_error_trap_push(display);
    XWindowAttributes attributes{};
    const bool known = XGetWindowAttributes(dpy, w, &attributes) != 0;
    gdk_x11_display_error_trap_pop_ignored(display);
    return known ? std::optional(attributes) : std::nullopt;
}

bool viewable(Display* dpy, Window w) {
    const auto attributes = attributes_of(dpy, w);
    return attributes && attributes->map_state == IsViewable;
}

std::optional<std::pair<int, int>> place_on_screen(Display* dpy, Window w) {
    int x = 0, y = 0;
    Window child = 0;
    GdkDisplay* display = gdk_display_get_default();
    gdk_x11_display_error_trap_push(display);
    const bool known = XTranslateCoordinates(dpy, w, DefaultRootWindow(dpy), 0, 0, &x, &y, &child) != 0;
    gdk_x11_display_error_trap_pop_ignored(display);
    return known ? std::optional(std::pair{x, y}) : std::nullopt;
}

// The window's own pixel, as the display holds it.
std::array<int, 3> own_pixel(Display* dpy, Window w, int x, int y) {
    GdkDisplay* display = gdk_display_get_default();
    gdk_x11_display_error_trap_push(display);
    XImage* image = XGetImage(dpy, w, x, y, 1, 1, AllPlanes, ZPixmap);
    gdk_x11_display_error_trap_pop_ignored(display);
    if (!image) return {-1, -1, -1};
    const unsigned long p = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    return {static_cast<int>((p >> 16) & 0xff), static_cast<int>((p >> 8) & 0xff), static_cast<int>(p & 0xff)};
}

}  // namespace

ShellFixture::KeptReopening ShellFixture::reopen_kept_window(bool pointer_over) {
    KeptReopening seen;
    Display* dpy = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
    const int pointer_x = pointer_over ? kAt + kSquareX : DisplayWidth(dpy, DefaultScreen(dpy)) - 1;
    const int pointer_y = pointer_over ? kAt + kSquareY : DisplayHeight(dpy, DefaultScreen(dpy)) - 1;
    XWarpPointer(dpy, 0, DefaultRootWindow(dpy), 0, 0, 0, 0, pointer_x, pointer_y);
    XSync(dpy, False);

    auto decl = decl_for("chat", "shelltest.html");
    decl.keep_loaded = true;
    decl.transparent = true;
    decl.decorated = false;
    decl.reset_hook = "__shellTestReset";
    decl.show_anyway_after = std::chrono::hours(1);
    decl.x = kAt;
    decl.y = kAt;
    const auto waiting = [&] {
        const auto wait = shell->page_wait_for_test("chat");
        return !wait || wait->waiting;
    };
    if (!shell->open_window(decl) || !wait_in_page("chat", "return window.shellTestReady === true;")) {
        ADD_FAILURE() << "the kept window's page never became ready";
        return seen;
    }
    shell->show_window("chat");
    const Window xid = *shell->x11_window("chat");
    if (!pump_until([&] { return !waiting() && own_pixel(dpy, xid, kSquareX, kSquareY) == kRed; }, 60s)) {
        ADD_FAILURE() << "the kept window never showed its page";
        return seen;
    }
    // The user's work changes the page; the reset brings it back.
    eval("chat", "const dot = document.getElementById('dot'); dot.style.background = 'rgb(0, 255, 0)';"
                 " window.__shellTestReset = () => { dot.style.background = ''; }; return true;");
    if (!pump_until([&] { return own_pixel(dpy, xid, kSquareX, kSquareY) == kGreen; }, 60s)) {
        ADD_FAILURE() << "the kept window never showed the change";
        return seen;
    }
    // Grown, as an answer grows the bar, and closed so.
    shell->resize_window("chat", decl.width, decl.height + 60);
    // As the display has it: the shell reports the size asked at once.
    if (!pump_until([&] {
            const auto attributes = attributes_of(dpy, xid);
            return attributes && attributes->height == decl.height + 60;
        }, 30s)) {
        ADD_FAILURE() << "the kept window never grew";
        return seen;
    }
    shell->close_window("chat");
    if (!pump_until([&] { return !viewable(dpy, xid); }, 30s)) {
        ADD_FAILURE() << "the kept window stayed on the screen";
        return seen;
    }

    seen.rest_size = std::pair{decl.width, decl.height};
    shell->open_window(decl);
    shell->show_window("chat");
    seen.resting_picture = shell->page_wait_for_test("chat")->resting_picture;
    gdk_display_flush(gdk_display_get_default());
    // The window manager maps it on its own time; this program draws
    // nothing meanwhile.
    if (wait_until([&] { return viewable(dpy, xid); }, 30s)) {
        seen.mapped_at = place_on_screen(dpy, xid);
        seen.first_square = own_pixel(dpy, xid, kSquareX, kSquareY);
        seen.mapped_parts = shown_parts(dpy, xid);
        if (const auto attributes = attributes_of(dpy, xid)) {
            seen.mapped_size = std::pair{attributes->width, attributes->height};
        }
    }
    pump_until([&] { return !waiting() && own_pixel(dpy, xid, kSquareX, kSquareY) == kRed; }, 60s);
    seen.settled_square = own_pixel(dpy, xid, kSquareX, kSquareY);
    return seen;
}

bool ShellFixture::focused_window_shows_though_its_page_shows_nothing(const std::string& label, bool transparent,
                                                                       bool shown_before) {
    auto decl = decl_for(label, shown_before ? "shelltest.html" : "shelltest.html#blank");
    decl.keep_loaded = shown_before;
    decl.reset_hook = shown_before ? "__shellTestReset" : "";
    decl.show_anyway_after = std::chrono::hours(1);
    decl.x = 100;
    decl.y = 80;
    decl.transparent = transparent;
    const auto waiting = [&] { return shell->page_wait_for_test(label)->waiting; };
    if (!shell->open_window(decl) || !wait_in_page(label, "return window.shellTestReady === true;")) {
        ADD_FAILURE() << "the page never became ready";
        return false;
    }
    if (!shown_before) {
        shell->show_window(label);
        shell->focus_window(label);
        const bool shown = pump_until([&] { return !waiting(); }, 30s);
        EXPECT_EQ(eval(label, "return document.getElementById('app').hidden;"), true) << "the page showed";
        return shown;
    }
    // Its reset leaves a page that shows nothing, as a page that does not
    // draw its reset does.
    eval(label, "window.__shellTestReset = () => { document.getElementById('app').hidden = true; }; return true;");
    shell->show_window(label);
    if (!pump_until([&] { return !waiting(); }, 60s)) {
        ADD_FAILURE() << "the page never showed";
        return false;
    }
    shell->close_window(label);
    // Opened again taller: its picture at rest does not fit.
    decl.height += 40;
    shell->open_window(decl);
    shell->show_window(label);
    shell->focus_window(label);
    const bool shown = pump_until([&] { return !waiting(); }, 30s);
    EXPECT_FALSE(shell->page_wait_for_test(label)->resting_picture);
    EXPECT_EQ(eval(label, "return document.getElementById('app').hidden;"), true) << "the page showed";
    return shown;
}

void ShellFixture::expect_shown_at_rest_at_once(const KeptReopening& seen) {
    EXPECT_TRUE(seen.resting_picture);
    ASSERT_TRUE(seen.mapped_at);
    EXPECT_EQ(*seen.mapped_at, (std::pair{kAt, kAt}));
    EXPECT_EQ(seen.mapped_size, seen.rest_size) << "not the size it was closed with";
    EXPECT_EQ(seen.first_square, kRed);
    EXPECT_EQ(seen.settled_square, kRed);
}

}  // namespace norvik::test

