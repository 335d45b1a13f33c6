// A window framed by a window manager that is slow about it, as one is on a
// busy machine or while it starts with the session: the window hears its
// size while its new frame still stands at the frame's first place, and
// nothing when the frame then goes to the window's place. The toolkit
// measures drops against where it believes the window is: the window must
// end up believed where it is. A display of the test's own, with the
// tests' own window manager (tests/shell/late_frame_wm.cpp).
#include <gtest/gtest.h>

#include <csignal>
#include <memory>

#include <gtk/gtk.h>

#include "platform/x_test_display.h"
#include "shell/gui_support.h"
#include "support/child_process.h"
#include "support/test_env.h"

// Xlib's macros (None, Status...) come last.
#include <gdk/gdkx.h>

namespace norvik::test {
namespace {

using namespace std::chrono_literals;

class LateFrame : public ShellFixture {
protected:
    static void SetUpTestSuite() {
        server_ = start_own_display();
        ASSERT_TRUE(server_);
    }
    static void TearDownTestSuite() { server_.reset(); }

    std::unique_ptr<ChildProcess> start_manager() {
        auto manager = std::make_unique<ChildProcess>(std::vector<std::string>{required_env("NORVIK_LATE_FRAME_WM")});
        EXPECT_TRUE(wait_until([&] { return manager->stderr_text().find("ready") != std::string::npos; }, 30s))
            << manager->stderr_text();
        return manager;
    }

    static std::unique_ptr<ChildProcess> server_;
};

std::unique_ptr<ChildProcess> LateFrame::server_;

TEST_F(LateFrame, TheWindowIsBelievedWhereItIsOnceFramed) {
    const struct {
        const char* when;
        bool manager_first;
    } cases[] = {
        {"shown while the window manager runs", true},
        {"shown before the window manager starts, as at login", false},
    };
    XTestDisplay x;
    ASSERT_TRUE(x.open());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.when);
        std::unique_ptr<ChildProcess> manager;
        if (c.manager_first) manager = start_manager();
        open_test_page("wisp");
        const unsigned long pet = *shell->x11_window("wisp");
        GdkWindow* window = gdk_x11_window_lookup_for_display(gdk_display_get_default(), pet);
        ASSERT_NE(window, nullptr);
        gpointer widget = nullptr;
        gdk_window_get_user_data(window, &widget);
        ASSERT_NE(widget, nullptr);
        // The places the toolkit read from the display's own reports.
        struct Told {
            bool place = false;   // where the window asked to be
            bool corner = false;  // in the new frame, still in the screen's corner
        } told;
        const gulong handler = g_signal_connect(
            widget, "configure-event", G_CALLBACK(+[](GtkWidget*, GdkEventConfigure* e, Told* t) -> gboolean {
                if (e->send_event) return FALSE;
                if (e->x == 300 && e->y == 260) t->place = true;
                if (e->x == 0 && e->y == 0) t->corner = true;
                return FALSE;
            }),
            &told);
        shell->move_window("wisp", 300, 260);
        shell->show_window("wisp");
        if (!manager) {
            ASSERT_TRUE(pump_until([&] { return x.viewable(pet); }, 10s));
            manager = start_manager();
        }
        // The window manager takes the window on once the toolkit has read
        // its place; the window hears of its place in the new frame, and
        // the toolkit reads it, before the frame goes where the window stands.
        const auto step = [&](const std::string& said, const bool& seen) {
            const auto text = said + " " + std::to_string(pet);
            ASSERT_TRUE(pump_until([&] { return manager->stderr_text().find(text) != std::string::npos; }, 30s))
                << manager->stderr_text();
            ASSERT_TRUE(pump_until([&] { return seen; }, 30s)) << said;
            manager->signal(SIGUSR1);
        };
        step("taking", told.place);
        step("framed", told.corner);
        ASSERT_TRUE(pump_until([&] { return x.viewable(pet) && x.rect(pet) && x.rect(pet)->x == 300; }, 30s));
        int believed_x = 0, believed_y = 0;
        EXPECT_TRUE(pump_until([&] {
            gdk_window_get_position(window, &believed_x, &believed_y);
            return believed_x == 300 && believed_y == 260;
        }, 10s)) << "believed at " << believed_x << "," << believed_y << ", on the screen at "
                 << x.rect(pet)->x << "," << x.rect(pet)->y;
        g_signal_handler_disconnect(widget, handler);
        shell->close_window("wisp");
    }
}

}  // namespace
}  // namespace norvik::test
