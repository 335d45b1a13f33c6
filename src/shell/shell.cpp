/*
 * Opens, shows, focuses, closes and talks to the program's windows, each named by a label. An open
 * window sits in `windows_`; one closed with its page kept moves to `put_aside_` and comes back
 * from there when opened again. At start the first declared window loads its page alone, and the
 * others load once that wait ends. Events go out through `emit` and `emit_to`, which hop to the
 * main thread and then run a script in the page. The window maps belong to the main thread; the
 * sets of open and shown labels have a lock of their own.
 */
#include "shell/shell.h"

#include <cstdlib>
#include <tuple>
#include <utility>

#include <gdk/gdkx.h>

#include "core/strict_json.h"
#include "core/unicode_text.h"
#include "platform/display.h"
#include "platform/keyboard_catch.h"
#include "platform/text_scale.h"
#include "shell/list_colours.h"
#include "shell/loggers.h"
#include "shell/main_thread.h"
#include "shell/page_bootstrap.h"
#include "shell/page_window.h"
#include "shell/window_icon.h"

namespace norvik::shell {
namespace {

// The result carries a floating reference, which the caller must sink. Each value has to be valid
// UTF-8, as GLib asks of a string variant, and ends at its first zero byte.
GVariant* string_arguments(const std::map<std::string, std::string>& args) {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
    for (const auto& [name, value] : args) {
        g_variant_builder_add(&builder, "{sv}", name.c_str(), g_variant_new_string(value.c_str()));
    }
    return g_variant_builder_end(&builder);
}

// An event's payload as JSON text; bytes that are not text (a file name)
// become U+FFFD instead of an exception.
std::string payload_text(const nlohmann::json& payload) {
    return payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The engine's C callback carries a single pointer, so the caller's function travels in this heap
// object; `finish_script` takes it over and frees it.
struct ScriptCall {
    std::function<void(ScriptResult)> done;
};

void finish_script(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<ScriptCall> call(static_cast<ScriptCall*>(data));
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (!value) {
        // The error's text is copied before the error is freed.
        std::string text = error ? error->message : "errore sconosciuto";
        if (error) g_error_free(error);
        if (call->done) call->done(std::unexpected(std::move(text)));
        return;
    }
    // The page's value, as untrusted as its messages: null when it is no
    // JSON or nested too deep.
    nlohmann::json out = nullptr;
    // A value with no JSON form, such as undefined, gives no text here: `out` stays null and the
    // call still counts as a success.
    if (char* json = jsc_value_to_json(value, 0)) {
        if (auto parsed = parse_json(json)) out = std::move(*parsed);
        g_free(json);
    }
    g_object_unref(value);
    if (call->done) call->done(std::move(out));
}

}  // namespace

// A variable that is set but empty counts as not set.
bool display_configured() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* v = std::getenv(name);
        if (v && *v) return true;
    }
    return false;
}

// The display comes first, since the toolkit calls below need one. The thread that calls this
// becomes the main thread, the one `on_main_while_here` later compares with. `options.config` must
// not be null.
std::expected<std::unique_ptr<Shell>, std::string> Shell::create(ShellOptions options) {
    if (auto display = platform::open_display(); !display) return std::unexpected(display.error());
    mark_main_thread();
    use_squirrel_window_icon();
    const char* devtools = std::getenv("NORVIK_DEVTOOLS");
    // The variable can only turn the tools on: exactly "1" does, "true" does not, and "0" leaves
    // an option that is already on as it was.
    options.devtools = options.devtools || (devtools && std::string_view{devtools} == "1");
    auto host = WebHost::create(*options.config, options.web_data, options.devtools);
    if (!host) return std::unexpected(host.error());
    colour_page_lists();
    return std::unique_ptr<Shell>(new Shell(std::move(options), std::move(*host)));
}

Shell::Shell(ShellOptions options, std::unique_ptr<WebHost> host)
    : options_(std::move(options)), host_(std::move(host)), presses_(platform::record_presses()) {}

// A catch of the keyboard for one window, until that window has the focus.
struct Shell::TypingCatch {
    // The window the keys are held for. There is one catch at a time, so another window's request
    // replaces this one.
    std::string label;
    std::unique_ptr<platform::KeyboardCatch> keyboard;
    // The display's time of the user's press that asked for the window, if
    // one did; and whether the window's focus has been decided since.
    std::optional<std::uint32_t> asked_at;
    // Once set, `asked_by_press` gives nothing more for this catch, so the same press is not
    // judged a second time and later calls take the focus directly.
    bool answered = false;
};

// The order matters. Ending `here_` first makes work still queued for the main thread do nothing.
// The waits and the timer call back into this object, so they go before the windows they would
// look up, and the windows go while `host_`, which they were built on, still stands.
Shell::~Shell() {
    here_.reset();
    focus_waits_.clear();
    typing_.reset();
    if (later_pages_source_) g_source_remove(later_pages_source_);
    windows_.clear();
    put_aside_.clear();
}

void Shell::create_declared_windows() {
    // Each web process started beside the first page's takes a share of the
    // cores that page needs to draw; none of the others is needed before.
    host_->hold_spare();
    const auto& windows = options_.config->windows;
    for (const auto& decl : windows) {
        // Compared by address, so it is the place in the list that makes a window the first, not
        // its label.
        const bool first = &decl == &windows.front();
        if (auto r = open_window(decl, first); !r) {
            shell_log()->error("finestra {} non creata: {}", decl.label, r.error());
        } else if (first) {
            first_label_ = decl.label;
        }
    }
    // Nothing was declared, or the first window could not be made: there is no page to wait for.
    if (first_label_.empty()) {
        load_later_pages();
        return;
    }
    const auto wait = static_cast<guint>(options_.later_pages_wait.count());
    later_pages_source_ = g_timeout_add(wait, +[](gpointer self_ptr) -> gboolean {
        auto* self = static_cast<Shell*>(self_ptr);
        // Returning G_SOURCE_REMOVE already ends this source. With its id still set,
        // `load_later_pages` would remove it too, and GLib would then complain about an unknown
        // one.
        self->later_pages_source_ = 0;
        shell_log()->debug("la pagina di {} non ascolta ancora: carico le altre", self->first_label_);
        self->load_later_pages();
        return G_SOURCE_REMOVE;
    }, this);
}

// Ends the time in which the first page loads alone, whether the timer ran out, that window closed
// or it was never made. An empty `first_label_` is the mark that this time is over, and
// `keep_ready` and `emit` go by it. The spare process held back in `create_declared_windows` is
// released last, after the pages have been asked for.
void Shell::load_later_pages() {
    if (later_pages_source_) g_source_remove(later_pages_source_);
    later_pages_source_ = 0;
    first_label_.clear();
    for (const auto& [label, w] : windows_) w->load_declared_page();
    for (const auto& decl : kept_ready_) make_ready(decl);
    host_->release_spare();
}

// The declaration is remembered even when it is acted on at once, because a change of language
// throws the kept pages away and makes them again from this list.
void Shell::keep_ready(const WindowDecl& decl) {
    kept_ready_.push_back(decl);
    // While the first window's page loads alone it waits, as the others do.
    if (first_label_.empty()) make_ready(decl);
}

// Builds the window hidden, with its page loading, straight into `put_aside_`. It does nothing
// when the label already has a window, open or kept, so it can be called again for the whole list.
void Shell::make_ready(const WindowDecl& decl) {
    if (find_with_page(decl.label) || !decl.keep_loaded || !page_of_label(decl.label)) return;
    WindowDecl hidden = decl;
    hidden.visible = false;
    // Still not an open window: neither `windows_` nor `open_labels_` learns of it until
    // `open_window` takes it over.
    put_aside_.insert_or_assign(decl.label, std::make_unique<PageWindow>(*host_, hidden, window_events(), true));
    shell_log()->debug("finestra {} preparata con {}", decl.label, decl.page);
}

bool Shell::page_asked(std::string_view label) const {
    const PageWindow* w = find(label);
    return w && w->page_asked();
}

// Looks among the open windows only. A kept one is not found, so the calls below that rely on this
// treat it as closed. The pointer holds until the window is forgotten; look it up again after
// anything that may close it.
PageWindow* Shell::find(std::string_view label) const {
    const auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second.get();
}

PageWindow* Shell::find_with_page(std::string_view label) const {
    if (PageWindow* open = find(label)) return open;
    const auto it = put_aside_.find(label);
    return it == put_aside_.end() ? nullptr : it->second.get();
}

std::expected<void, std::string> Shell::open_window(const WindowDecl& decl) { return open_window(decl, true); }

// Tries three ways in turn: a window already open is shown, a kept one is taken back with its
// page, and otherwise a new one is built. `load_page` matters only for the last; false leaves the
// page to `load_later_pages`.
std::expected<void, std::string> Shell::open_window(const WindowDecl& decl, bool load_page) {
    if (PageWindow* w = find(decl.label)) {
        // Shown even when `decl.visible` is false; the size and the page in `decl` are not
        // applied.
        w->show(true);
        return {};
    }
    if (!page_of_label(decl.label)) return std::unexpected("etichetta di finestra sconosciuta: " + decl.label);
    if (const auto kept = put_aside_.find(decl.label); kept != put_aside_.end()) {
        // Its page is loaded already; the size is the one asked now, in the
        // page's logical pixels as for a new window.
        auto window = std::move(kept->second);
        // Out of one map before it enters the other: a label is never in both, which
        // `find_with_page` and `make_ready` count on.
        put_aside_.erase(kept);
        const double k = platform::text_scale();
        window->resize(toolkit_pixels(decl.width, k), toolkit_pixels(decl.height, k));
        PageWindow& w = *window;
        windows_.emplace(decl.label, std::move(window));
        {
            std::lock_guard lock(open_mutex_);
            // A copy of the keys of `windows_` under a lock, so that `is_open` need not touch the
            // map, which has none. Every change to the map's labels has to be matched here.
            open_labels_.insert(decl.label);
        }
        shell_log()->debug("finestra {} riaperta con {} già caricata", decl.label, decl.page);
        if (decl.visible) w.show();
        return {};
    }
    windows_.emplace(decl.label, std::make_unique<PageWindow>(*host_, decl, window_events(), load_page));
    {
        std::lock_guard lock(open_mutex_);
        open_labels_.insert(decl.label);
    }
    shell_log()->debug("finestra {} creata con {}", decl.label, decl.page);
    return {};
}

// Each callback holds a bare `this`, which is why the destructor clears both window maps itself.
PageWindowEvents Shell::window_events() {
    PageWindowEvents events;
    events.message = [this](const std::string& label, std::string message, WebKitScriptMessageReply* reply,
                            JSCContext* context) { handle_message(label, std::move(message), reply, context); };
    events.drop = [this](const std::string& label, std::vector<std::filesystem::path> paths, double x, double y) {
        handle_drop(label, std::move(paths), x, y);
    };
    events.drag = [this](const std::string& label, std::string_view kind, double x, double y) {
        const std::string_view event = kind == "enter"   ? shell_event::drag_enter
                                       : kind == "over" ? shell_event::drag_over
                                                        : shell_event::drag_leave;
        nlohmann::json payload = {{"position", {{"x", x}, {"y", y}}}};
        // Leaving has no place to tell: the page gets `{}` instead of a position.
        if (kind == "leave") payload = nlohmann::json::object();
        emit_to(label, event, payload);
    };
    events.closed = [this](const std::string& label) { forget_window(label); };
    events.pointer = [this](const std::string& label, const PagePointer& pointer) {
        if (pointer_hook_) pointer_hook_(label, pointer);
    };
    events.shown = [this](const std::string& label, bool shown) {
        std::lock_guard lock(open_mutex_);
        if (shown) shown_labels_.insert(label);
        else shown_labels_.erase(label);
    };
    return events;
}

// Takes the label by value, because the caller's string may belong to the window that goes away
// here. The window leaves `windows_` and the label sets before anyone is told, so a hook or
// listener that asks finds it closed and may open it again.
void Shell::forget_window(std::string label) {
    const auto it = windows_.find(label);
    if (it == windows_.end()) return;
    // Keys are no longer caught for a window closed before it had the focus.
    end_typing_catch_for(label);
    // `call_page_hook` finds the page through `windows_`, so this has to run before the window is
    // taken out of the map.
    if (it->second->keeps_page()) {
        // The reset goes first: the page may still draw it before it hides.
        if (const auto& hook = it->second->reset_hook(); !hook.empty()) call_page_hook(label, hook, nullptr);
        it->second->put_aside();
    }
    auto window = std::move(it->second);
    windows_.erase(it);
    {
        std::lock_guard lock(open_mutex_);
        open_labels_.erase(label);
        shown_labels_.erase(label);
    }
    if (window->keeps_page()) put_aside_.insert_or_assign(label, std::move(window));
    // Destroys a window that keeps no page, ahead of the hooks below. For a kept one the pointer
    // was moved from and is empty already.
    window.reset();
    // The first window closed while the others still waited for its page: nothing is left to wait
    // for.
    if (label == first_label_) load_later_pages();
    if (closed_hook_) closed_hook_(label);
    // A listener may end its own listening from inside the call.
    auto listeners = close_listeners_;
    // Since this goes through a copy, a listener removed by an earlier one in the same round is
    // still called this once.
    for (const auto& [id, fn] : listeners) fn(label);
}

// The id comes from a counter that only goes up, so an old id never removes a newer listener.
std::uint64_t Shell::add_close_listener(std::function<void(const std::string& label)> fn) {
    const auto id = next_listener_++;
    close_listeners_.emplace(id, std::move(fn));
    return id;
}

void Shell::remove_close_listener(std::uint64_t id) { close_listeners_.erase(id); }

bool Shell::has_window(std::string_view label) const { return find(label) != nullptr; }

bool Shell::page_listens(std::string_view label, std::string_view event) const {
    const PageWindow* w = find(label);
    return w && w->listens(std::string(event));
}

bool Shell::is_open(std::string_view label) const {
    std::lock_guard lock(open_mutex_);
    return open_labels_.find(label) != open_labels_.end();
}

bool Shell::is_shown(std::string_view label) const {
    std::lock_guard lock(open_mutex_);
    return shown_labels_.find(label) != shown_labels_.end();
}

bool Shell::show_window(std::string_view label) {
    PageWindow* w = find(label);
    if (!w) return false;
    // A window a press asked for takes the focus only once `focus_window`
    // has judged that press against the user's later ones.
    w->take_focus_when_shown(!asked_by_press(label));
    w->show();
    return true;
}

// With a press on record the answer comes later: true then means that the request was taken, not
// that the window has the focus. Without one the focus is taken at once.
bool Shell::focus_window(std::string_view label) {
    PageWindow* w = find(label);
    if (!w) return false;
    if (const auto asked_at = asked_by_press(label)) {
        // `typing_` can't be null here, since `asked_by_press` read the time from it.
        typing_->answered = true;
        // Judged once the main loop has had every press made until now.
        auto wait = platform::when_display_input_handled(
            [this, label = std::string(label), at = *asked_at](platform::DisplayTime now) {
                focus_waits_.erase(label);
                // Looked up again rather than captured, as the window may have closed during the
                // wait.
                PageWindow* asked = find(label);
                if (!asked) return;
                if (pressed_elsewhere_after(at)) {
                    // The user chose another window since: the keys are
                    // theirs, and the window shows without taking them.
                    shell_log()->info("finestra {}: non prende il fuoco, l'utente ha cliccato altrove", label);
                    end_typing_catch_for(label);
                    return;
                }
                asked->take_focus_when_shown(true);
                // Shown with the display's time of now, not that of the old press.
                asked->show(true, now);
            });
        if (wait) {
            // Kept by label, so a new request for the same window replaces the wait of the one
            // before.
            focus_waits_.insert_or_assign(std::string(label), std::move(wait));
            return true;
        }
    }
    // Reached when no press asked for the window, and also when no wait could be set up.
    w->take_focus();
    return true;
}

bool Shell::keep_focus_from_new_windows(std::string_view label, std::chrono::milliseconds within) {
    PageWindow* w = find(label);
    if (!w) return false;
    w->keep_focus_from_new_windows(within);
    return true;
}

// Without a record of presses the answer is false, so the window that was asked for takes the
// focus.
bool Shell::pressed_elsewhere_after(std::uint32_t since) const {
    return presses_ && presses_->elsewhere_after(since);
}

// Empty in four cases: no catch, a catch for another window, one already judged, or one that no
// press asked for.
std::optional<std::uint32_t> Shell::asked_by_press(std::string_view label) const {
    if (!typing_ || typing_->label != label || typing_->answered) return std::nullopt;
    return typing_->asked_at;
}

// Holds the keys typed before the window can take them. `held` is a catch the caller already has,
// which is taken over; when null, a catch under way for the same window goes on, or else a new one
// is started.
void Shell::catch_typing_for(std::string_view label, std::unique_ptr<platform::KeyboardCatch> held,
                             std::optional<std::uint32_t> asked_at) {
    // The window already has the keyboard, so there is nothing to hold back. `is_visible` is
    // compared with true because it is empty for a window that doesn't exist.
    if (const auto xid = x11_window(label); xid && is_visible(label) == true && platform::has_keyboard_focus(*xid)) {
        if (held) held->let_run();
        return;
    }
    if (!held) {
        // Asked again on its way (the opening asks too): the same request.
        if (typing_ && typing_->label == label && !typing_->answered) {
            // A repeat without a time of its own inherits the first one's, or the press would be
            // lost and the focus taken without judging it.
            if (!asked_at) asked_at = typing_->asked_at;
            // A catch still holding for the window goes on; one the user
            // ended by choosing another window since stays ended.
            if (!typing_->keyboard->ended() || (asked_at && pressed_elsewhere_after(*asked_at))) {
                typing_->asked_at = asked_at;
                return;
            }
        }
        // The old catch is let go before a new one is asked for, so the two never compete for the
        // keyboard.
        typing_.reset();
        auto keyboard = platform::catch_keyboard(options_.typing_catch_longest);
        if (!keyboard) {
            // Only the keys typed early are affected. The call ends with no catch at all, so no
            // press time is kept either, and `focus_window` takes the focus at once.
            shell_log()->warn("finestra {}: non trattengo i tasti battuti prima che compaia: {}", label,
                              keyboard.error());
            return;
        }
        held = std::move(*keyboard);
    }
    typing_ = std::make_unique<TypingCatch>(TypingCatch{std::string(label), std::move(held), asked_at});
}

bool Shell::kept_page_listens_for_test(std::string_view label, std::string_view event) const {
    const auto it = put_aside_.find(label);
    return it != put_aside_.end() && it->second->listens(std::string(event));
}

std::optional<std::string> Shell::typing_catch_for_test() const {
    if (!typing_ || typing_->keyboard->ended()) return std::nullopt;
    return typing_->label;
}

// Checks the label so that closing one window leaves a catch held for another alone.
void Shell::end_typing_catch_for(std::string_view label) {
    if (typing_ && typing_->label == label) typing_.reset();
}

// A hidden window stays in `windows_`: `is_open` still says true, unlike after `close_window`.
bool Shell::hide_window(std::string_view label) {
    PageWindow* w = find(label);
    if (!w) return false;
    w->hide();
    return true;
}

// Closes at once, without asking the handler from `set_close_handler`.
bool Shell::close_window(std::string_view label) {
    if (!find(label)) return false;
    forget_window(std::string(label));
    return true;
}

// Goes through the toolkit, as the title bar's own button does, and true says only that the
// request was made: the window may still be open on return.
bool Shell::request_close(std::string_view label) {
    PageWindow* w = find(label);
    if (!w) return false;
    gtk_window_close(w->window());
    return true;
}

bool Shell::set_close_handler(std::string_view label, std::function<bool()> allow) {
    PageWindow* w = find(label);
    if (!w) return false;
    w->set_close_handler(std::move(allow));
    return true;
}

bool Shell::unminimize(std::string_view label) {
    PageWindow* w = find(label);
    if (!w) return false;
    gtk_window_deiconify(w->window());
    return true;
}

// Empty for no such window, false for one that is there but hidden.
std::optional<bool> Shell::is_visible(std::string_view label) const {
    PageWindow* w = find(label);
    if (!w) return std::nullopt;
    return gtk_widget_get_visible(GTK_WIDGET(w->window()));
}

bool Shell::move_window(std::string_view label, int x, int y) {
    PageWindow* w = find(label);
    if (!w) return false;
    w->move(x, y);
    return true;
}

bool Shell::resize_window(std::string_view label, int width, int height) {
    PageWindow* w = find(label);
    if (!w) return false;
    w->resize(width, height);
    return true;
}

// For sizes that come from a page, which counts in its own pixels; `resize_window` takes the
// toolkit's and does no scaling.
bool Shell::resize_window_for_page(std::string_view label, int width, int height) {
    const double k = platform::text_scale();
    return resize_window(label, toolkit_pixels(width, k), toolkit_pixels(height, k));
}

bool Shell::set_title(std::string_view label, const std::string& title) {
    PageWindow* w = find(label);
    if (!w) return false;
    gtk_window_set_title(w->window(), title.c_str());
    return true;
}

bool Shell::set_click_through(std::string_view label, bool ignore) {
    PageWindow* w = find(label);
    return w && w->set_click_through(ignore);
}

bool Shell::navigate(std::string_view label, const std::string& page) {
    PageWindow* w = find(label);
    if (!w) return false;
    w->load(page);
    return true;
}

bool Shell::restart_page(std::string_view label) {
    PageWindow* w = find(label);
    if (!w) return false;
    w->restart_page_process();
    return true;
}

std::optional<WindowRect> Shell::window_rect(std::string_view label) const {
    PageWindow* w = find(label);
    if (!w) return std::nullopt;
    WindowRect r;
    std::tie(r.x, r.y) = w->position();
    gtk_window_get_size(w->window(), &r.width, &r.height);
    // The toolkit reports the old size until a resize has gone through, so a size already asked
    // for wins over it.
    if (const auto asked = w->size_on_its_way()) std::tie(r.width, r.height) = *asked;
    return r;
}

// Empty also for a window without a display window yet, and for one on a display that is not X11,
// such as Wayland.
std::optional<unsigned long> Shell::x11_window(std::string_view label) const {
    PageWindow* w = find(label);
    if (!w) return std::nullopt;
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w->window()));
    if (!gdk || !GDK_IS_X11_WINDOW(gdk)) return std::nullopt;
    return gdk_x11_window_get_xid(gdk);
}

std::vector<std::string> Shell::labels() const {
    std::vector<std::string> out;
    for (const auto& [label, w] : windows_) out.push_back(label);
    return out;
}

// The event and its payload are turned into text here, on the calling thread, so the queued work
// holds copies and the caller's objects may go right after the call.
void Shell::emit(std::string_view event, const nlohmann::json& payload) {
    auto work = [this, event = std::string(event), text = payload_text(payload)] {
        // A new interface language: the pages' locale follows before they
        // reload. A page kept aside hears no event: it goes, and the next
        // opening loads it in the new language.
        if (event == "wisp://language") {
            host_->follow_ui_language();
            put_aside_.clear();
            // While the first page still loads alone this is skipped, since `load_later_pages`
            // will go through the same list.
            if (first_label_.empty()) {
                for (const auto& decl : kept_ready_) make_ready(decl);
            }
        }
        for (const auto& [label, w] : windows_) {
            // A page that does not listen for the event gets no script; the event is handed to its
            // window in case the page is still starting.
            if (w->listens(event)) deliver(label, event, text);
            else w->hold_while_starting(event, text);
        }
    };
    on_main_while_here(std::move(work));
}

// The window is looked up when the work runs, not when this is called. If it has closed by then,
// the event is dropped without a word.
void Shell::emit_to(std::string_view label, std::string_view event, const nlohmann::json& payload) {
    auto work = [this, label = std::string(label), event = std::string(event), text = payload_text(payload)] {
        PageWindow* w = find(label);
        if (!w) return;
        if (w->listens(event)) deliver(label, event, text);
        else w->hold_while_starting(event, text);
    };
    on_main_while_here(std::move(work));
}

// On the main thread the work is done before this returns. From another thread it is queued, so
// the caller can't count on its effect yet.
void Shell::on_main_while_here(std::function<void()> work) {
    if (on_main_thread()) return work();
    // Both the check and the shell's end run on the main thread: it cannot
    // go between them.
    on_main([here = presence(), work = std::move(work)] {
        if (!here.expired()) work();
    });
}

void Shell::deliver(std::string label, std::string event, std::string payload) {
    if (PageWindow* w = find(label)) w->page_told();
    // The payload travels as an argument and is parsed by the page: no text
    // from outside ever becomes part of a script.
    call_page_function(label, kDeliverEventBody, {{"event", std::move(event)}, {"payload", std::move(payload)}},
                       [label](ScriptResult r) {
                           if (!r) shell_log()->debug("evento per {} non consegnato: {}", label, r.error());
                       });
}

// `done` may be empty. It is called with an error before this returns when there is no such
// window, and otherwise from `finish_script`, after this call has returned.
void Shell::call_page_function(std::string_view label, std::string_view body,
                               const std::map<std::string, std::string>& args,
                               std::function<void(ScriptResult)> done) {
    PageWindow* w = find(label);
    if (!w) {
        if (done) done(std::unexpected("finestra " + std::string(label) + " assente"));
        return;
    }
    const std::string text(body);
    // The engine only reads the arguments and never takes the new value's
    // floating reference: this call owns it, and lets it go after.
    GVariant* arguments = g_variant_ref_sink(string_arguments(args));
    // No world is named, so the body runs in the page's own and can reach the page's functions.
    webkit_web_view_call_async_javascript_function(w->view(), text.c_str(), static_cast<gssize>(text.size()),
                                                   arguments, nullptr, nullptr, nullptr, finish_script,
                                                   new ScriptCall{std::move(done)});
    g_variant_unref(arguments);
}

// Only a real JSON true counts as true: a hook that gives 1, "true" or nothing reports false, and
// an error is passed on as one.
void Shell::call_page_hook(std::string_view label, std::string_view hook,
                           std::function<void(std::expected<bool, std::string>)> done) {
    call_page_function(label, kPageHookBody, {{"hook", std::string(hook)}},
                       [done = std::move(done)](ScriptResult r) {
                           // The wrapper is never empty even when the caller's function is, as in
                           // `forget_window`, so the check has to be made here.
                           if (!done) return;
                           if (!r) done(std::unexpected(r.error()));
                           else done(r->is_boolean() && r->get<bool>());
                       });
}

bool Shell::receive_drop_for_test(std::string_view label, const std::vector<std::string>& uris, double x, double y) {
    PageWindow* w = find(label);
    return w && w->receive_drop(uris, x, y);
}

std::optional<Shell::PageWait> Shell::page_wait_for_test(std::string_view label) const {
    const PageWindow* w = find(label);
    if (!w) return std::nullopt;
    return PageWait{w->waiting_for_page(), w->blank_paints(), w->off_screen(), w->shown_with_resting_picture(),
                    w->page_seen()};
}

void Shell::handle_drop(const std::string& label, std::vector<std::filesystem::path> paths, double x, double y) {
    // The paths are accepted first, so the page's command about this drop
    // finds them handed over.
    std::vector<std::string> texts;
    // Lent, not moved: the loop below still needs the paths.
    if (options_.on_drop) texts = options_.on_drop(label, paths);
    nlohmann::json list = nlohmann::json::array();
    for (std::size_t i = 0; i < paths.size(); ++i) {
        // Falls back path by path: with three paths and two texts from `on_drop`, the third is
        // sent as its own name, made into valid text. The page thus gets one entry for each path,
        // in the same order.
        list.push_back(i < texts.size() ? texts[i] : utf8_lossy(paths[i].native()));
    }
    emit_to(label, shell_event::drag_drop, {{"paths", std::move(list)}, {"position", {{"x", x}, {"y", y}}}});
}

}  // namespace norvik::shell
