#include "shell/page_window.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

#include "platform/text_scale.h"
#include "shell/edit_menu.h"
#include "platform/window_frame.h"
#include "platform/window_move.h"
#include "platform/window_size.h"
#include "shell/loggers.h"
#include "shell/shell.h"
#include "shell/web_host.h"

// Xlib's macros (None, Status...) come last, after every header of ours.
#include <gdk/gdkx.h>

namespace norvik::shell {
namespace {

// The monitor a window opens on: the one at its position, else the primary
// one (or the first).
GdkMonitor* opening_monitor(GdkDisplay* display, std::optional<std::pair<int, int>> at) {
    if (at) return gdk_display_get_monitor_at_point(display, at->first, at->second);
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
    return monitor;
}

}  // namespace

int toolkit_pixels(int logical, double text_scale) {
    return static_cast<int>(std::lround(logical * text_scale));
}

FittedWindow fit_window(std::pair<int, int> wanted, const GdkRectangle& work, const platform::FrameExtents& frame,
                        bool centered) {
    // Computed in 64 bits: an unbounded work area is as wide as an int.
    const auto room = [](int area, int frame_a, int frame_b) {
        return static_cast<int>(std::max<long long>(1, static_cast<long long>(area) - frame_a - frame_b));
    };
    FittedWindow fit;
    fit.width = std::clamp(wanted.first, 1, room(work.width, frame.left, frame.right));
    fit.height = std::clamp(wanted.second, 1, room(work.height, frame.top, frame.bottom));
    if (centered && work.width != std::numeric_limits<int>::max() && work.height != std::numeric_limits<int>::max()) {
        const int outer_width = fit.width + frame.left + frame.right;
        const int outer_height = fit.height + frame.top + frame.bottom;
        fit.frame_at = std::pair{work.x + std::max(0, (work.width - outer_width) / 2),
                                 work.y + std::max(0, (work.height - outer_height) / 2)};
    }
    return fit;
}

PageWindow::PageWindow(WebHost& host, const WindowDecl& decl, PageWindowEvents events, bool load_page)
    : decl_(decl), events_(std::move(events)) {
    window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    g_object_ref_sink(window_);
    gtk_window_set_title(window_, decl.title.c_str());
    // The declared sizes are the page's logical pixels; the engine zooms the
    // page by the desktop's text size, and the window grows with it, though
    // never beyond the work area it opens on, frame and all (a large text
    // size on a small screen).
    const double k = platform::text_scale();
    if (decl.x && decl.y) at_ = std::pair{toolkit_pixels(*decl.x, k), toolkit_pixels(*decl.y, k)};
    wanted_ = {toolkit_pixels(decl.width, k), toolkit_pixels(decl.height, k)};
    gtk_window_set_decorated(window_, decl.decorated);
    if (!decl.focusable) {
        // Clicks reach the page, but the window never takes the keyboard.
        gtk_window_set_accept_focus(window_, FALSE);
        gtk_window_set_focus_on_map(window_, FALSE);
    }
    if (!decl.focus_on_map) gtk_window_set_focus_on_map(window_, FALSE);
    if (at_) gtk_window_move(window_, at_->first, at_->second);
    if (decl.always_on_top) gtk_window_set_keep_above(window_, TRUE);
    if (decl.all_workspaces) gtk_window_stick(window_);
    if (decl.skip_taskbar) {
        gtk_window_set_skip_taskbar_hint(window_, TRUE);
        gtk_window_set_skip_pager_hint(window_, TRUE);
    }
    if (!decl.decorated && !decl.focusable) gtk_window_set_type_hint(window_, GDK_WINDOW_TYPE_HINT_UTILITY);

    view_ = host.create_view(decl.private_browsing, decl.composited);
    if (decl.transparent) {
        GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(window_));
        if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen)) {
            gtk_widget_set_visual(GTK_WIDGET(window_), rgba);
        } else {
            shell_log()->warn("finestra {}: lo schermo non ha colori con trasparenza", decl.label);
        }
        gtk_widget_set_app_paintable(GTK_WIDGET(window_), TRUE);
        const GdkRGBA clear{0, 0, 0, 0};
        webkit_web_view_set_background_color(view_, &clear);
    }
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    fit_in_work_area(true);
    zoom_to_text_scale();
    g_signal_connect_swapped(gtk_settings_get_default(), "notify::gtk-xft-dpi", G_CALLBACK(+[](PageWindow* self) {
                                 self->zoom_to_text_scale();
                             }),
                             this);
    // A page at rest follows the desktop's light or dark look.
    for (const char* look : {"notify::gtk-theme-name", "notify::gtk-application-prefer-dark-theme"}) {
        g_signal_connect_swapped(gtk_settings_get_default(), look, G_CALLBACK(+[](PageWindow* self) {
                                     self->resting_.forget();
                                 }),
                                 this);
    }

    claim_drops();
    // The engine sets up its own drop target when the view is realized;
    // ours is put back on top of it.
    g_signal_connect_after(view_, "realize", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                               static_cast<PageWindow*>(self)->claim_drops();
                           }),
                           this);

    g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
    g_signal_connect(view_, "drag-motion", G_CALLBACK(on_drag_motion), this);
    g_signal_connect(view_, "drag-leave", G_CALLBACK(on_drag_leave), this);
    g_signal_connect(view_, "drag-drop", G_CALLBACK(on_drag_drop), this);
    g_signal_connect(view_, "drag-data-received", G_CALLBACK(on_drag_data_received), this);
    g_signal_connect(view_, "button-press-event", G_CALLBACK(on_button_press), this);
    g_signal_connect(view_, "button-release-event", G_CALLBACK(on_button_release), this);
    g_signal_connect(view_, "motion-notify-event", G_CALLBACK(on_motion), this);
    g_signal_connect(view_, "context-menu", G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu* menu, GdkEvent*,
                                                           WebKitHitTestResult* hit, gpointer self) -> gboolean {
                         // The engine's own menu (reload, back...) only with developer tools.
                         if (!static_cast<PageWindow*>(self)->devtools_) keep_edit_items(menu, hit);
                         return FALSE;
                     }),
                     this);
    g_signal_connect(view_, "permission-request", G_CALLBACK(+[](WebKitWebView*, WebKitPermissionRequest* request,
                                                                 gpointer) -> gboolean {
                         // Pages need no camera, location or notifications.
                         webkit_permission_request_deny(request);
                         return TRUE;
                     }),
                     nullptr);
    g_signal_connect(view_, "web-process-terminated",
                     G_CALLBACK(+[](WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer self) {
                         auto* w = static_cast<PageWindow*>(self);
                         shell_log()->error("finestra {}: processo della pagina terminato ({}), la ricarico",
                                            w->label(), static_cast<int>(reason));
                         w->page_starts_again();
                         webkit_web_view_reload(view);
                     }),
                     this);
    g_signal_connect(webkit_web_view_get_user_content_manager(view_), "script-message-with-reply-received::norvik",
                     G_CALLBACK(on_message), this);
    g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
    g_signal_connect(window_, "map-event", G_CALLBACK(on_map_event), this);
    g_signal_connect(window_, "show", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                         auto* w = static_cast<PageWindow*>(self);
                         if (w->events_.shown) w->events_.shown(w->label(), true);
                     }),
                     this);
    g_signal_connect(window_, "hide", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                         auto* w = static_cast<PageWindow*>(self);
                         if (w->events_.shown) w->events_.shown(w->label(), false);
                     }),
                     this);
    g_signal_connect(window_, "configure-event", G_CALLBACK(on_configure), this);
    g_signal_connect_after(window_, "draw", G_CALLBACK(+[](GtkWidget* widget, cairo_t* cr, gpointer self_ptr) -> gboolean {
                               // Over the page's last frame, which the toolkit
                               // paints first: the engine goes on to its next
                               // frame only once it has been painted.
                               auto* self = static_cast<PageWindow*>(self_ptr);
                               const int width = gtk_widget_get_allocated_width(widget);
                               const int height = gtk_widget_get_allocated_height(widget);
                               if (self->showing_resting_ && self->resting_.fits(std::pair(width, height))) {
                                   self->resting_.paint(cr);
                               }
                               return FALSE;
                           }),
                           this);
    g_signal_connect(window_, "key-press-event", G_CALLBACK(+[](GtkWidget*, GdkEvent* event, gpointer self) -> gboolean {
                         if (!event->key.is_modifier) static_cast<PageWindow*>(self)->untouched_ = false;
                         return FALSE;
                     }),
                     this);
    g_signal_connect(window_, "focus-out-event", G_CALLBACK(on_focus_out), this);
    if (decl.hold_keys_until_ready) {
        g_signal_connect(window_, "key-press-event", G_CALLBACK(on_key), this);
        g_signal_connect(window_, "key-release-event", G_CALLBACK(on_key), this);
    }
    devtools_ = host.devtools();

    gtk_widget_show(GTK_WIDGET(view_));
    // The window exists on the display from the start, hidden, with its
    // properties set, so the native side can place it before showing it.
    gtk_widget_realize(GTK_WIDGET(window_));
    if (decl.transparent) shape_ = std::make_unique<WindowShape>(GTK_WIDGET(window_));
    if (decl.decorated) {
        // The window manager's frame is learnt before the window shows, and
        // again whenever it changes: the window fits the work area with it.
        gtk_widget_add_events(GTK_WIDGET(window_), GDK_PROPERTY_CHANGE_MASK);
        g_signal_connect(window_, "property-notify-event",
                         G_CALLBACK(+[](GtkWidget*, GdkEventProperty* event, gpointer self) -> gboolean {
                             static const GdkAtom frame =
                                 gdk_atom_intern_static_string(platform::kFrameExtentsProperty.data());
                             if (event->atom == frame) static_cast<PageWindow*>(self)->learn_frame();
                             return FALSE;
                         }),
                         this);
        if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_)); gdk && GDK_IS_X11_WINDOW(gdk)) {
            platform::ask_frame_extents(gdk_x11_window_get_xid(gdk));
        }
    }
    if (load_page) load(decl.page);
    if (decl.visible) show();
}

PageWindow::~PageWindow() {
    if (leave_source_) g_source_remove(leave_source_);
    if (hand_keys_source_) g_source_remove(hand_keys_source_);
    stop_focus_guard();
    if (move_watch_) g_source_remove(move_watch_);
    release_wait_.reset();
    for (GdkEvent* key : held_keys_) gdk_event_free(key);
    stop_reveal_wait();
    if (frame_asked_) {
        g_cancellable_cancel(frame_asked_);
        g_object_unref(frame_asked_);
    }
    g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(view_), this);
    g_signal_handlers_disconnect_by_data(view_, this);
    g_signal_handlers_disconnect_by_data(window_, this);
    g_signal_handlers_disconnect_by_data(gtk_settings_get_default(), this);
    close_page_channel(view_);
    shape_.reset();
    gtk_widget_destroy(GTK_WIDGET(window_));
    g_object_unref(view_);
    g_object_unref(window_);
}

void PageWindow::load(const std::string& page) {
    page_asked_ = true;
    listeners_.clear();
    listened_since_load_ = false;
    held_.clear();
    loaded_ = false;
    const std::string uri = std::string(kPageOrigin) + "/" + page;
    webkit_web_view_load_uri(view_, uri.c_str());
}

void PageWindow::load_declared_page() {
    if (!page_asked_) load(decl_.page);
}

void PageWindow::unlisten(const std::string& event, std::int64_t handler) {
    const auto it = listeners_.find(event);
    if (it == listeners_.end()) return;
    it->second.erase(handler);
    if (it->second.empty()) listeners_.erase(it);
}

bool PageWindow::listens(const std::string& event) const { return listeners_.contains(event); }

std::vector<std::pair<std::string, std::string>> PageWindow::listen(const std::string& event, std::int64_t handler) {
    listeners_[event].insert(handler);
    // The page's script has run: the keys held for it go to it, after the
    // script's own first steps (its field focused) have been answered.
    if (!listened_since_load_) hand_held_keys_soon();
    listened_since_load_ = true;
    // Held events go out in the order they were sent, up to the last one of
    // this name; those before it that the page does not listen to are over
    // by then. Older than a bubble's usual time on screen, an event would
    // only bring back something long past.
    constexpr auto kFreshFor = std::chrono::seconds(20);
    const auto now = std::chrono::steady_clock::now();
    const auto last = std::find_if(held_.rbegin(), held_.rend(), [&](const HeldEvent& h) { return h.event == event; });
    if (last == held_.rend()) return {};
    const auto through = last.base();
    std::vector<std::pair<std::string, std::string>> due;
    for (auto it = held_.begin(); it != through; ++it) {
        if (listens(it->event) && now - it->at <= kFreshFor) due.emplace_back(it->event, std::move(it->payload));
    }
    held_.erase(held_.begin(), through);
    return due;
}

void PageWindow::hold_while_starting(const std::string& event, std::string payload) {
    constexpr std::size_t kMostHeld = 32;
    if (listened_since_load_ || held_.size() >= kMostHeld) return;
    held_.push_back({event, std::move(payload), std::chrono::steady_clock::now()});
}

bool PageWindow::set_click_through(bool ignore) {
    if (!ignore) {
        gtk_widget_input_shape_combine_region(GTK_WIDGET(window_), nullptr);
        return true;
    }
    cairo_region_t* empty = cairo_region_create();
    gtk_widget_input_shape_combine_region(GTK_WIDGET(window_), empty);
    cairo_region_destroy(empty);
    return true;
}

void PageWindow::hide() {
    uncover();
    if (held_at_) {
        // Hidden first, so that its place is only noted for its next
        // showing: a move asked of a window the window manager may take
        // reaches the display through it, perhaps after the next showing
        // has held the window off the screen again.
        gtk_widget_hide(GTK_WIDGET(window_));
        bring_to_place(false);
    }
    if (reveal_pending_) reveal();
    // A hidden window's page draws nothing to be seen: its next showing
    // waits for a frame of its own.
    stop_reveal_wait();
    gtk_widget_hide(GTK_WIDGET(window_));
    if (shape_) shape_->hide_all();
}

void PageWindow::put_aside() {
    stop_focus_guard();
    hide();
    untouched_ = true;
    frame_stale_ = true;
    page_seen_ = false;
    painted_ = false;
    for (GdkEvent* key : held_keys_) gdk_event_free(key);
    held_keys_.clear();
}

gboolean PageWindow::on_key(GtkWidget*, GdkEvent* event, gpointer self_ptr) {
    auto* self = static_cast<PageWindow*>(self_ptr);
    // A modifier alone is no key for the page, which leaves it unhandled;
    // the view hands such a press back to the window once the page has
    // answered, and one that finds the window hidden by then (the Ctrl and
    // Alt of the shortcut that closes the bar) leaves the view passing its
    // next press to the window instead of the page: the first key typed
    // into the bar opened again was lost.
    if (event->key.is_modifier) return TRUE;
    // Held while the page starts, and after it as long as older keys wait
    // to be handed over: the page gets them all in the order they came.
    if (self->listened_since_load_ && self->held_keys_.empty()) return FALSE;
    constexpr std::size_t kMostHeld = 512;
    if (self->held_keys_.size() < kMostHeld) self->held_keys_.push_back(gdk_event_copy(event));
    return TRUE;
}

void PageWindow::page_starts_again() {
    // The page that listened is gone with its process, and the keys handed
    // to it after this would be lost: they wait, in order, for the page
    // loaded again to listen, as while the first one started.
    listeners_.clear();
    listened_since_load_ = false;
    if (hand_keys_source_) g_source_remove(hand_keys_source_);
    hand_keys_source_ = 0;
}

void PageWindow::hand_held_keys_soon() {
    if (held_keys_.empty() || hand_keys_source_) return;
    hand_keys_source_ = g_idle_add(+[](gpointer self) -> gboolean {
        static_cast<PageWindow*>(self)->hand_held_keys();
        return G_SOURCE_REMOVE;
    }, this);
}

void PageWindow::hand_held_keys() {
    hand_keys_source_ = 0;
    auto keys = std::exchange(held_keys_, {});
    for (GdkEvent* key : keys) {
        gtk_widget_event(GTK_WIDGET(view_), key);
        gdk_event_free(key);
    }
}

void PageWindow::move(int x, int y) {
    // A window held off the screen goes to its new place when it shows.
    if (held_at_) {
        held_at_ = std::pair{x, y};
        return;
    }
    gtk_window_move(window_, x, y);
    // The toolkit moves a hidden window it showed before only once it is
    // mapped again, if at all: the bar grown by an answer and closed was
    // placed for its size at rest, and showed where it had stood grown. The
    // display has it at its place before it maps.
    GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(window_));
    if (window && !gtk_widget_get_mapped(GTK_WIDGET(window_))) gdk_window_move(window, x, y);
}

std::pair<int, int> PageWindow::position() const {
    if (held_at_) return *held_at_;
    int x = 0, y = 0;
    gtk_window_get_position(window_, &x, &y);
    return {x, y};
}

bool PageWindow::start_dragging() {
    if (last_press_.button == 0 || !gtk_widget_get_visible(GTK_WIDGET(window_))) return false;
    // The page asks once it has seen the pointer move, which on a busy
    // machine comes after the button is up: a move begun then keeps the
    // pointer and the keyboard in the window manager's hands until the next
    // click, and every key typed meanwhile is lost.
    if (last_press_.released || !pressed_button_down()) {
        shell_log()->info("finestra {}: non la sposto, il pulsante è già stato rilasciato", label());
        return false;
    }
    // One move a press: asked again, the window manager would begin the
    // second once the first ends with the release, the button up.
    if (last_press_.moving) return true;
    last_press_.moving = true;
    gtk_window_begin_move_drag(window_, static_cast<gint>(last_press_.button), static_cast<gint>(last_press_.x_root),
                               static_cast<gint>(last_press_.y_root), last_press_.time);
    watch_move_button();
    return true;
}

void PageWindow::take_focus_when_shown(bool take) {
    gtk_window_set_focus_on_map(window_, take && decl_.focusable && decl_.focus_on_map);
}

void PageWindow::watch_move_button() {
    if (move_watch_) g_source_remove(move_watch_);
    // Often enough that a move the window manager began late ends before a
    // person types.
    constexpr guint kLookEveryMs = 20;
    move_watch_ = g_timeout_add(kLookEveryMs, +[](gpointer self_ptr) -> gboolean {
        auto* self = static_cast<PageWindow*>(self_ptr);
        if (self->pressed_button_down()) return G_SOURCE_CONTINUE;
        self->move_watch_ = 0;
        if (GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(self->window_)); window && GDK_IS_X11_WINDOW(window)) {
            platform::cancel_window_move(gdk_x11_window_get_xid(window));
        }
        self->end_press_after_move();
        return G_SOURCE_REMOVE;
    }, this);
}

void PageWindow::end_press_after_move() {
    // The window manager holds the pointer while it moves the window, and
    // the release goes to it: the engine, which had the press, would take
    // the button as still down for good, each later press as a move of it
    // (a page would hear no press and no click on it again). Once every
    // input event made until now is handled, a release that did reach the
    // window has been seen; one that did not is handed to the view.
    release_wait_ = platform::when_display_input_handled([this](platform::DisplayTime now) {
        release_wait_.reset();
        if (!last_press_.released) hand_release_to_view(now);
    });
    if (!release_wait_ && !last_press_.released) hand_release_to_view(GDK_CURRENT_TIME);
}

void PageWindow::hand_release_to_view(guint32 time) {
    GdkWindow* target = gtk_widget_get_window(GTK_WIDGET(view_));
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(view_)));
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!target || !pointer || last_press_.button < 1 || last_press_.button > 5) return;
    GdkEvent* event = gdk_event_new(GDK_BUTTON_RELEASE);
    event->button.window = GDK_WINDOW(g_object_ref(target));
    event->button.send_event = TRUE;
    event->button.time = time;
    GdkModifierType state{};
    gdk_window_get_device_position_double(target, pointer, &event->button.x, &event->button.y, &state);
    int root_x = 0, root_y = 0;
    gdk_device_get_position(pointer, nullptr, &root_x, &root_y);
    event->button.x_root = root_x;
    event->button.y_root = root_y;
    // As a release reports it: the button still down just before.
    event->button.state = state | (GDK_BUTTON1_MASK << (last_press_.button - 1));
    event->button.button = last_press_.button;
    gdk_event_set_device(event, pointer);
    gdk_event_set_source_device(event, pointer);
    shell_log()->debug("finestra {}: spostamento finito, consegno il rilascio del pulsante alla pagina", label());
    gtk_main_do_event(event);
    gdk_event_free(event);
}

gboolean PageWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                      gpointer self_ptr) {
    auto* self = static_cast<PageWindow*>(self_ptr);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        shell_log()->warn("finestra {}: apertura di una nuova finestra rifiutata", self->label());
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (uri && is_own_page_uri(uri)) {
        webkit_policy_decision_use(decision);
    } else {
        shell_log()->warn("finestra {}: navigazione rifiutata verso {}", self->label(), uri ? uri : "");
        webkit_policy_decision_ignore(decision);
    }
    return TRUE;
}

void PageWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self_ptr) {
    auto* self = static_cast<PageWindow*>(self_ptr);
    // A new document starts without subscriptions.
    if (event == WEBKIT_LOAD_COMMITTED) {
        self->listeners_.clear();
        self->listened_since_load_ = false;
        self->resting_.forget();
        self->untouched_ = true;
    }
    if (event == WEBKIT_LOAD_STARTED) self->loaded_ = false;
    if (event != WEBKIT_LOAD_FINISHED) return;
    self->loaded_ = true;
    // A window shown before its page had loaded (it waited too long) still
    // has its page seen at rest once it draws.
    const bool shown = gtk_widget_get_visible(GTK_WIDGET(self->window_));
    if (self->reveal_pending_ || (shown && !self->page_seen_ && self->picture_wanted())) self->ask_first_frame();
}

gboolean PageWindow::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                gpointer self_ptr) {
    auto* self = static_cast<PageWindow*>(self_ptr);
    if (!jsc_value_is_string(value)) {
        webkit_script_message_reply_return_error_message(reply, "invalid IPC message");
        return TRUE;
    }
    char* text = jsc_value_to_string(value);
    std::string message(text);
    g_free(text);
    webkit_script_message_reply_ref(reply);
    JSCContext* context = jsc_value_get_context(value);
    g_object_ref(context);
    self->events_.message(self->label(), std::move(message), reply, context);
    return TRUE;
}

gboolean PageWindow::on_button_press(GtkWidget*, GdkEventButton* event, gpointer self_ptr) {
    auto* self = static_cast<PageWindow*>(self_ptr);
    self->untouched_ = false;
    if (event->button == GDK_BUTTON_PRIMARY && event->type == GDK_BUTTON_PRESS) {
        self->last_press_ = {event->button, event->x_root, event->y_root, event->time};
        self->tell_pointer(PagePointer::Kind::press, event->time, event->x_root, event->y_root);
    }
    return FALSE;
}

gboolean PageWindow::on_button_release(GtkWidget*, GdkEventButton* event, gpointer self_ptr) {
    auto* self = static_cast<PageWindow*>(self_ptr);
    if (event->button != GDK_BUTTON_PRIMARY) return FALSE;
    self->last_press_.released = true;
    self->tell_pointer(PagePointer::Kind::release, event->time, event->x_root, event->y_root);
    return FALSE;
}

gboolean PageWindow::on_motion(GtkWidget*, GdkEventMotion* event, gpointer self_ptr) {
    auto* self = static_cast<PageWindow*>(self_ptr);
    if (event->state & GDK_BUTTON1_MASK) {
        self->tell_pointer(PagePointer::Kind::motion, event->time, event->x_root, event->y_root);
    }
    return FALSE;
}

void PageWindow::tell_pointer(PagePointer::Kind kind, guint32 time, double x_root, double y_root) {
    if (events_.pointer) events_.pointer(label(), PagePointer{kind, time, x_root, y_root});
}

bool PageWindow::pressed_button_down() const {
    GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(window_));
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(window_)));
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!window || !pointer || last_press_.button < 1 || last_press_.button > 5) return false;
    // Asked of the display now: the release may still be on its way here.
    GdkModifierType state{};
    gdk_window_get_device_position(window, pointer, nullptr, nullptr, &state);
    return (state & (GDK_BUTTON1_MASK << (last_press_.button - 1))) != 0;
}

gboolean PageWindow::on_map_event(GtkWidget* widget, GdkEvent*, gpointer self_ptr) {
    // A window manager forgets a window's desktop and states when the window
    // is hidden, and the toolkit does not always ask for them again when it
    // shows it: after a hide and a show the pet would sit on one desktop only
    // (and vanish at a desktop switch), or drop below other windows. They are
    // asked for again each time the window is on the screen.
    const auto* self = static_cast<PageWindow*>(self_ptr);
    GdkWindow* window = gtk_widget_get_window(widget);
    if (!window) return FALSE;
    if (self->decl_.all_workspaces) gdk_window_stick(window);
    if (self->decl_.always_on_top) gdk_window_set_keep_above(window, TRUE);
    if (self->decl_.skip_taskbar) {
        gdk_window_set_skip_taskbar_hint(window, TRUE);
        gdk_window_set_skip_pager_hint(window, TRUE);
    }
    // A window held off the screen has no window manager to answer.
    if (!self->held_at_) ask_true_position(window);
    return FALSE;
}

void PageWindow::set_size_hints(int width, int height) {
    // A window the user may not resize has its size fixed by the hints
    // (least = most), not by the toolkit's own fixed mode: that mode keeps
    // the larger of the size asked for and the size the window has, so a
    // window once grown never shrank again (the chat bar, after an answer
    // with a card, stayed tall and was placed as if short).
    GdkGeometry hints{};
    hints.min_width = hints.max_width = width;
    hints.min_height = hints.max_height = height;
    gtk_window_set_geometry_hints(window_, nullptr, &hints, GdkWindowHints(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
}

void PageWindow::zoom_to_text_scale() {
    // The engine zooms the page by the desktop's text size as set; the page
    // follows the one the program keeps in its sane range, as its window does.
    webkit_web_view_set_zoom_level(view_, platform::text_scale() / platform::desktop_text_scale());
    resting_.forget();
}

GdkRectangle PageWindow::work_area() const {
    GdkRectangle work{0, 0, std::numeric_limits<int>::max(), std::numeric_limits<int>::max()};
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
    GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(window_));
    // A window on the screen fits the monitor it is on; one not shown yet,
    // the one it opens on.
    GdkMonitor* monitor = window && gtk_widget_get_visible(GTK_WIDGET(window_)) && !held_at_
                              ? gdk_display_get_monitor_at_window(display, window)
                              : opening_monitor(display, held_at_ ? held_at_ : at_);
    if (monitor) gdk_monitor_get_workarea(monitor, &work);
    return work;
}

void PageWindow::fit_in_work_area(bool place) {
    const GdkRectangle work = work_area();
    const platform::FrameExtents frame = frame_.value_or(platform::FrameExtents{});
    const FittedWindow fit = fit_window(wanted_, work, frame, decl_.centered && !at_);
    const int width = fit.width, height = fit.height;
    gtk_window_set_default_size(window_, width, height);
    if (!decl_.resizable) {
        // The new size becomes the fixed one.
        gtk_widget_set_size_request(GTK_WIDGET(view_), width, height);
        set_size_hints(width, height);
    } else if (decl_.min_width || decl_.min_height) {
        const double k = platform::text_scale();
        const FittedWindow least = fit_window({toolkit_pixels(decl_.min_width.value_or(1), k),
                                               toolkit_pixels(decl_.min_height.value_or(1), k)},
                                              work, frame, false);
        GdkGeometry hints{};
        hints.min_width = least.width;
        hints.min_height = least.height;
        gtk_window_set_geometry_hints(window_, nullptr, &hints, GDK_HINT_MIN_SIZE);
    }
    if (place && fit.frame_at) move(fit.frame_at->first, fit.frame_at->second);
    resize_on_its_way_.reset();
    // Before the window exists on the display its default size is the one.
    GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(window_));
    if (!window) return;
    // Against the size the display has: the toolkit reports a hidden window
    // at the size it would ask for, not at the one it still has there (the
    // bar grown by an answer and closed, asked back to its size at rest).
    // Asked of the display itself: the toolkit may not have heard yet of the
    // window's last change (a bar closed right after an answer grew it), and
    // that report, come later, would be taken for the answer to this size.
    const std::pair now = (GDK_IS_X11_WINDOW(window) ? platform::window_size_now(gdk_x11_window_get_xid(window))
                                                      : std::nullopt)
                              .value_or(std::pair{gdk_window_get_width(window), gdk_window_get_height(window)});
    if (now != std::pair{width, height}) resize_on_its_way_ = Resize{{width, height}, now};
    gtk_window_resize(window_, width, height);
}

void PageWindow::resize(int width, int height) {
    wanted_ = {width, height};
    fit_in_work_area(false);
}

void PageWindow::learn_frame() {
    GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(window_));
    if (!window || !GDK_IS_X11_WINDOW(window)) return;
    const auto frame = platform::frame_extents(gdk_x11_window_get_xid(window));
    if (!frame || frame == frame_) return;
    frame_ = frame;
    // A centred window the user has not seen yet is centred again with its
    // frame; one on the screen keeps its place.
    fit_in_work_area(!page_seen_ && (reveal_pending_ || !gtk_widget_get_visible(GTK_WIDGET(window_))));
}

gboolean PageWindow::on_configure(GtkWidget*, GdkEventConfigure* event, gpointer self_ptr) {
    auto* self = static_cast<PageWindow*>(self_ptr);
    // The window manager has answered once the size changed, to the size
    // asked or to one it chose; a move alone keeps the old size.
    const std::pair got{event->width, event->height};
    // A report of the size the window had before the one asked is older
    // than the request: no change of the size the window shows with.
    const auto& asked = self->resize_on_its_way_;
    const bool older = asked && got == asked->from && got != asked->asked;
    if (self->covered_ && got != *self->covered_ && !older) self->uncover();
    if (!event->send_event) correct_stale_position(event->window);
    if (asked && !older) self->resize_on_its_way_.reset();
    return FALSE;
}

void PageWindow::correct_stale_position(GdkWindow* window) {
    // The toolkit reads a window's place from the display's own report of a
    // change, taken as it comes; a report read while the window's frame was
    // on its way leaves the window believed elsewhere.
    if (!GDK_IS_X11_WINDOW(window)) return;
    int cached_x = 0, cached_y = 0, true_x = 0, true_y = 0;
    gdk_window_get_position(window, &cached_x, &cached_y);
    gdk_window_get_origin(window, &true_x, &true_y);
    if (cached_x != true_x || cached_y != true_y) ask_true_position(window);
}

void PageWindow::ask_true_position(GdkWindow* window) {
    // The toolkit measures drops against where it believes the window is,
    // and believes what the window last heard of its place. A window manager
    // that takes a window into a new frame tells the window its size there
    // while the frame may still stand at its first place (the screen's
    // corner), then moves the frame where the window asked and tells the
    // window nothing, since seen from the window its place on the screen
    // did not change. On a busy machine, or with a window manager starting
    // with the session, the toolkit read its place in between: a resting
    // pet refused every file until it next moved. A request to change
    // nothing moves nothing, even behind a resize still on its way; the
    // window manager answers it with the window's true place once it is
    // done with the window, and without one the display answers it.
    if (!GDK_IS_X11_WINDOW(window)) return;
    XWindowChanges nothing{};
    XConfigureWindow(GDK_WINDOW_XDISPLAY(window), GDK_WINDOW_XID(window), 0, &nothing);
}

gboolean PageWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self_ptr) {
    auto* self = static_cast<PageWindow*>(self_ptr);
    // A window may hold its close (the settings save their edits first).
    if (self->close_handler_ && !self->close_handler_()) return TRUE;
    // The shell removes and destroys the window; `self` is gone afterwards.
    self->events_.closed(self->label());
    return TRUE;
}

}  // namespace norvik::shell
