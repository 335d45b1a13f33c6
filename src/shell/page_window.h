#pragma once
// One window of the program: a GTK window hosting one web view that shows one
// embedded page under the window's label.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtk/gtk.h>
#include <nlohmann/json.hpp>
#include <webkit2/webkit2.h>

#include "platform/display_time.h"
#include "platform/window_frame.h"
#include "shell/app_config.h"
#include "shell/page_pointer.h"
#include "shell/resting_picture.h"
#include "shell/window_shape.h"

namespace norvik::shell {

class WebHost;

// Toolkit pixels of a length in a page's logical pixels (its CSS pixels),
// with the desktop's text size `text_scale` (platform::text_scale()).
int toolkit_pixels(int logical, double text_scale);

// The inside of a window fitted into a work area with the window manager's
// frame around it: no larger than the room the frame leaves (a pixel at
// least), and for a centred window where the frame's top left corner goes.
struct FittedWindow {
    int width = 0;
    int height = 0;
    std::optional<std::pair<int, int>> frame_at;
};
FittedWindow fit_window(std::pair<int, int> wanted, const GdkRectangle& work, const platform::FrameExtents& frame,
                        bool centered);

// What a window reports to the shell.
struct PageWindowEvents {
    // A page message: its JSON text, the reply to settle, the JS context.
    std::function<void(const std::string& label, std::string message, WebKitScriptMessageReply* reply,
                       JSCContext* context)>
        message;
    // A file drop: the paths, then the position in the page.
    std::function<void(const std::string& label, std::vector<std::filesystem::path> paths, double x, double y)>
        drop;
    // A drag of files entered, moved over or left the page ("enter", "over", "leave").
    std::function<void(const std::string& label, std::string_view kind, double x, double y)> drag;
    // The window was closed by the user or the system.
    std::function<void(const std::string& label)> closed;
    // The program showed or hid the window (whoever asked).
    std::function<void(const std::string& label, bool shown)> shown;
    // The primary button on the page, before the page has it.
    PagePointerHook pointer;
};

class PageWindow {
public:
    // `load_page` false makes the window without asking for its page yet:
    // `load_declared_page` or showing the window asks for it later.
    PageWindow(WebHost& host, const WindowDecl& decl, PageWindowEvents events, bool load_page = true);
    ~PageWindow();
    PageWindow(const PageWindow&) = delete;
    PageWindow& operator=(const PageWindow&) = delete;

    const std::string& label() const { return decl_.label; }
    GtkWindow* window() const { return window_; }
    WebKitWebView* view() const { return view_; }
    void load(const std::string& page);
    // Ends the page's process; the window loads its page again in a new one.
    void restart_page_process() { webkit_web_view_terminate_web_process(view_); }
    // Loads the declared page unless a page was asked for already.
    void load_declared_page();
    bool page_asked() const { return page_asked_; }
    bool keeps_page() const { return decl_.keep_loaded; }
    const std::string& reset_hook() const { return decl_.reset_hook; }

    // Subscriptions of the page, by event name; cleared for a new document.
    // `listen` hands back the events (name, JSON text) sent while the page
    // was still starting and listened to nothing, for delivery now.
    std::vector<std::pair<std::string, std::string>> listen(const std::string& event, std::int64_t handler);
    void unlisten(const std::string& event, std::int64_t handler);
    bool listens(const std::string& event) const;
    // An event the page does not listen to: kept for it while it starts (a
    // busy machine may load it seconds after the program first speaks).
    void hold_while_starting(const std::string& event, std::string payload);

    // The end of a drop once the toolkit has the dropped addresses: local
    // files are handed over and the page told; false when none was a file
    // or the page does not listen to drops (yet): nothing is handed over.
    bool receive_drop(const std::vector<std::string>& uris, double x, double y);

    // Consulted on each close request; false keeps the window open.
    void set_close_handler(std::function<bool()> allow) { close_handler_ = std::move(allow); }

    // Pointer events pass through to the windows below (the bubble).
    bool set_click_through(bool ignore);
    // Moves the window with the pointer from the last primary press on it,
    // while that press lasts; false once the button is up.
    bool start_dragging();

    // A new size asked of the window manager. Until the window has it, its
    // size is the one asked for: what is placed beside it right after a
    // resize must reckon with its new size, not the one the toolkit still
    // reports.
    void resize(int width, int height);
    std::optional<std::pair<int, int>> size_on_its_way() const {
        return resize_on_its_way_ ? std::optional(resize_on_its_way_->asked) : std::nullopt;
    }
    // Shows the window (raised and focused with `present`). Until its page
    // has drawn its first frame an opaque window is mapped fully transparent,
    // so the engine draws into it, and made opaque once the window's pixels
    // show that frame (without a compositing manager, any window is held off
    // the screen meanwhile): a window never shows an empty view before its
    // page.
    void show(bool present = false, guint32 stamp = GDK_CURRENT_TIME);
    // Whether the window takes the keyboard focus as it next shows, as far
    // as its declaration lets it.
    void take_focus_when_shown(bool take);
    // Shows and raises the window and gives it the keyboard focus, asked
    // with the display's time now: window managers honour a focus request
    // that carries a recent time.
    void take_focus();
    // For `within` from now, the first time the shown window loses the
    // keyboard focus to a top-level window that was not on the display now
    // (the window of a program it has just started), it takes the focus
    // back; a window that was there already keeps the focus it was given.
    void keep_focus_from_new_windows(std::chrono::milliseconds within);
    void hide();
    // Hidden and kept for a later showing, its page asked to return to its
    // first state (the declared reset hook): that showing waits for a frame
    // drawn after the reset, even in a see-through window, whose last frame
    // still shows the page as it was.
    void put_aside();
    // Whether the page has drawn a frame into the shown window.
    bool painted() const { return painted_; }
    // Whether the window's pixels have shown its page since it was shown.
    bool page_seen() const { return page_seen_; }
    // Moves the window; one held off the screen for its page goes there
    // when it shows.
    void move(int x, int y);
    // Where the window is, or goes once its page shows.
    std::pair<int, int> position() const;
    // Whether the shown window is held off the screen for its page (no
    // compositing manager).
    bool off_screen() const { return held_at_.has_value(); }
    // Whether the shown window is still kept see-through for its page.
    bool waiting_for_page() const { return reveal_pending_; }
    // Whether the window, since it was last shown, came into view with its
    // page at rest while the page drew its reset (it may have drawn it since).
    bool shown_with_resting_picture() const { return shown_with_resting_; }
    // Something was told to the page (an event): as it shows now it is no
    // longer at rest.
    void page_told() { untouched_ = false; }
    // The window's paints after its page had drawn that still showed no page.
    int blank_paints() const { return blank_paints_; }

private:
    // Fixes a window the user may not resize at `width` x `height`.
    void set_size_hints(int width, int height);
    // Zooms the page from the engine's text size to the program's.
    void zoom_to_text_scale();
    // The work area of the monitor the window is on, or opens on.
    GdkRectangle work_area() const;
    // Sizes the window as wanted, within the work area with its frame;
    // `place` centres a centred window again.
    void fit_in_work_area(bool place);
    // Reads the frame the window manager gives the window, and fits the
    // window again when it changed.
    void learn_frame();
    void claim_drops();
    // The window takes files only while its page listens to drops: before
    // that, a drop would be handed over and then heard by no one.
    bool page_takes_drops() const;
    void refuse_drop() const;
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer);
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent, gpointer);
    static gboolean on_message(WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply*, gpointer);
    static gboolean on_drag_motion(GtkWidget*, GdkDragContext*, gint, gint, guint, gpointer);
    static void on_drag_leave(GtkWidget*, GdkDragContext*, guint, gpointer);
    static gboolean on_drag_drop(GtkWidget*, GdkDragContext*, gint, gint, guint, gpointer);
    static void on_drag_data_received(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData*, guint, guint,
                                      gpointer);
    static gboolean on_button_press(GtkWidget*, GdkEventButton*, gpointer);
    static gboolean on_button_release(GtkWidget*, GdkEventButton*, gpointer);
    static gboolean on_motion(GtkWidget*, GdkEventMotion*, gpointer);
    void tell_pointer(PagePointer::Kind kind, guint32 time, double x_root, double y_root);
    // Whether the display has the button of the last press still down.
    bool pressed_button_down() const;
    // Ends the window manager's move once that button is up (see
    // platform/window_move.h), and then the press on the page.
    void watch_move_button();
    // The page's end of a press whose release went to the window manager
    // moving the window: the view is handed the release it never had.
    void end_press_after_move();
    void hand_release_to_view(guint32 time);
    static gboolean on_map_event(GtkWidget*, GdkEvent*, gpointer);
    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer);
    static gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer);
    static gboolean on_key(GtkWidget*, GdkEvent*, gpointer);
    static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer);
    // Whether the focus it lost went to a window that came after the guard.
    void look_at_lost_focus();
    void stop_focus_guard();
    void hand_held_keys();
    void hand_held_keys_soon();
    // Its web process ended; the page loads again in a new one.
    void page_starts_again();
    static void correct_stale_position(GdkWindow* window);
    static void ask_true_position(GdkWindow* window);
    void ask_first_frame();
    void page_painted();
    void reveal();
    void hold_off_screen();
    void bring_to_place(bool map_again);
    // The display paints the window's ground with its page's last frame,
    // until the window is hidden or changes size.
    void cover_with_its_page(GdkWindow* window);
    void uncover();
    // The size the window shows with when it is next mapped.
    std::optional<std::pair<int, int>> mapping_size() const;
    bool resting_picture_fits() const;
    void show_resting_picture();
    // Takes the picture of the page at rest, if that is how it shows now.
    void keep_resting_picture();
    // Whether a picture of the page at rest is still to be taken.
    bool picture_wanted() const;
    // Whether the pointer is over the window (or where it shows), which
    // would show hovered parts of the page.
    bool pointer_over() const;
    void stop_reveal_wait();
    // Shows the window waiting for its page within `bound` from now, if not
    // sooner.
    void show_anyway_within(std::chrono::milliseconds bound);
    // The longest a window given the keyboard waits unseen for its page
    // when it has a frame of it to show, and when it has none yet.
    static constexpr std::chrono::milliseconds kFocusedShowsWithin{1000};
    static constexpr std::chrono::milliseconds kFocusedFirstShowsWithin{3000};

    WindowDecl decl_;
    PageWindowEvents events_;
    // The inside asked for, in toolkit pixels, before it is fitted into the
    // work area; the declared position in toolkit pixels.
    std::pair<int, int> wanted_;
    std::optional<std::pair<int, int>> at_;
    // The window manager's frame once it has said.
    std::optional<platform::FrameExtents> frame_;
    GtkWindow* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    std::map<std::string, std::set<std::int64_t>> listeners_;
    bool listened_since_load_ = false;
    bool page_asked_ = false;
    struct HeldEvent {
        std::string event;
        std::string payload;
        std::chrono::steady_clock::time_point at;
    };
    std::vector<HeldEvent> held_;
    std::function<bool()> close_handler_;
    bool devtools_ = false;
    guint leave_source_ = 0;
    bool drag_inside_ = false;
    bool drop_pending_ = false;
    struct Resize {
        std::pair<int, int> asked;
        std::pair<int, int> from;
    };
    std::optional<Resize> resize_on_its_way_;
    bool loaded_ = false;
    bool painted_ = false;
    bool page_seen_ = false;  // the window's pixels have shown the page
    bool reveal_pending_ = false;
    bool frame_stale_ = false;  // the page was reset since its last frame
    // Nothing typed, clicked, dragged over or told since the page's load or
    // reset.
    bool untouched_ = true;
    RestingPicture resting_;
    bool showing_resting_ = false;
    bool shown_with_resting_ = false;
    // A see-through window's parts shown where nothing blends it.
    std::unique_ptr<WindowShape> shape_;
    // Where a window held off the screen goes once its page shows.
    std::optional<std::pair<int, int>> held_at_;
    // The size of the page's frame that paints the window's ground.
    std::optional<std::pair<int, int>> covered_;
    std::optional<guint32> present_;  // the last showing raised it, with this time
    struct FocusGuard {
        std::vector<std::uint64_t> before;  // the top-level windows there were
        std::chrono::steady_clock::time_point until;
    };
    std::optional<FocusGuard> focus_guard_;
    guint focus_look_source_ = 0;
    std::vector<GdkEvent*> held_keys_;
    guint hand_keys_source_ = 0;
    guint move_watch_ = 0;
    std::unique_ptr<platform::DisplayTimeWait> release_wait_;
    guint reveal_fallback_ = 0;
    std::chrono::steady_clock::time_point reveal_asked_;  // the showing that began the wait
    std::chrono::steady_clock::time_point reveal_due_;    // when the window shows anyway
    gulong after_paint_ = 0;
    // The frame clock after_paint_ is connected to, held so that the wait
    // ends on that clock even once the window has lost its own.
    GdkFrameClock* after_paint_clock_ = nullptr;
    int blank_paints_ = 0;
    GCancellable* frame_asked_ = nullptr;
    double drag_x_ = 0, drag_y_ = 0;
    struct Press {
        guint button = 0;
        double x_root = 0, y_root = 0;
        guint32 time = 0;
        bool released = false;
        bool moving = false;  // the window manager was asked to move the window with it
    } last_press_;
};

}  // namespace norvik::shell
