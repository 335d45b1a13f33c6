#pragma once
// The webview shell: the program's windows with their embedded pages, the
// command bridge from pages to the dispatcher (with the permission check in
// front), events pushed to the pages that listen, page hooks, and file drops.
//
// Window operations run on the main thread only (post with `on_main`);
// `emit` and `emit_to` may be called from any thread.
#include <cstdint>
#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/dispatcher.h"
#include "platform/display_presses.h"
#include "platform/display_time.h"
#include "platform/keyboard_catch.h"
#include "shell/app_config.h"
#include "shell/page_pointer.h"
#include "shell/web_host.h"

namespace norvik::shell {

class PageWindow;
struct PageWindowEvents;
class PendingReply;

// Events the shell itself sends to a window about files dragged over it.
namespace shell_event {
inline constexpr std::string_view drag_enter = "shell://drag-enter";
inline constexpr std::string_view drag_over = "shell://drag-over";
inline constexpr std::string_view drag_drop = "shell://drag-drop";
inline constexpr std::string_view drag_leave = "shell://drag-leave";
}  // namespace shell_event

struct ShellOptions {
    const AppConfig* config = nullptr;  // outlives the shell
    WebDataFolders web_data;
    bool devtools = false;
    // Receives every page call that the window may make (the dispatcher);
    // false for a name it does not know.
    std::function<bool(commands::PageCall&&)> invoke;
    // Receives the paths of a drop before the page hears of it, and answers
    // the text the page gets for each path (names are bytes; the page needs
    // text that leads back to them).
    std::function<std::vector<std::string>(const std::string& label, const std::vector<std::filesystem::path>& paths)>
        on_drop;
    // The longest the declared windows after the first wait for their pages
    // while the first window's page starts (see create_declared_windows).
    std::chrono::milliseconds later_pages_wait = std::chrono::seconds(10);
    // The longest the keys typed for a window on its way wait for it.
    std::chrono::milliseconds typing_catch_longest = platform::kLongestKeyboardCatch;
};

struct WindowRect {
    int x = 0, y = 0, width = 0, height = 0;
};

// True when a display is named in the environment (X11 or Wayland).
bool display_configured();

using ScriptResult = std::expected<nlohmann::json, std::string>;

class Shell {
public:
    // Opens the display; the error says why there is none.
    static std::expected<std::unique_ptr<Shell>, std::string> create(ShellOptions options);
    ~Shell();
    Shell(const Shell&) = delete;
    Shell& operator=(const Shell&) = delete;

    // The windows of the configuration, made hidden. The first one's page
    // (the pet's) loads alone: the others' pages, and the spare view for
    // windows opened later, are asked for once it listens to its first event
    // (it has drawn by then), once it closes, or after `later_pages_wait`;
    // a window shown meanwhile asks for its page at once.
    void create_declared_windows();

    // Creates the window, or brings it forward when it exists.
    std::expected<void, std::string> open_window(const WindowDecl& decl);
    // A window kept with its page (WindowDecl::keep_loaded) made hidden with
    // its page loaded before it is first opened, so that its first opening
    // shows at once as later ones do: made once the first declared window's
    // page has drawn, as the other declared pages are, and made again when a
    // new interface language lets the kept pages go.
    void keep_ready(const WindowDecl& decl);
    bool has_window(std::string_view label) const;
    // Whether the window has asked for a page yet.
    bool page_asked(std::string_view label) const;
    // Whether the page in the window has subscribed to `event` yet.
    bool page_listens(std::string_view label, std::string_view event) const;
    // The same question from any thread.
    bool is_open(std::string_view label) const;
    // Whether the program shows the window, asked from any thread: its own
    // state, which a window manager's unmapping of another desktop's
    // windows does not change.
    bool is_shown(std::string_view label) const;
    bool show_window(std::string_view label);
    bool hide_window(std::string_view label);
    // Raises the window and gives it the keyboard focus. A window asked for
    // by a press of the user's (see `catch_typing_for`) is given it once the
    // main loop has had every press made until now, unless one of them went
    // to another window after that press: the user's later choice wins, and
    // the window stays shown without the focus or the keys.
    bool focus_window(std::string_view label);
    // The window takes the focus back once from a window that comes within
    // `within` (see PageWindow::keep_focus_from_new_windows).
    bool keep_focus_from_new_windows(std::string_view label, std::chrono::milliseconds within);
    bool close_window(std::string_view label);
    // Keys typed from now until the window has the keyboard focus reach it
    // in the order typed, though it may still have to be made, shown and
    // given the focus: the display holds them meanwhile (see
    // platform::KeyboardCatch), from now or from when `held` caught them.
    // One window at a time. Nothing is caught for a window that has the
    // focus already: keys `held` for it (a press that closes it) go on once
    // the focus moves from it. `asked_at`: the display's time of the user's
    // press that asked for the window; asked again on its way, the window
    // keeps that first press.
    void catch_typing_for(std::string_view label, std::unique_ptr<platform::KeyboardCatch> held = nullptr,
                          std::optional<std::uint32_t> asked_at = std::nullopt);
    // Ends that catch at once, the window there or not (it will not come):
    // the keys go on to the window that has the focus.
    void end_typing_catch_for(std::string_view label);
    // Whether the user pressed a button over another program's window or
    // the desktop after the display's time `since`, among the presses the
    // main loop has had.
    bool pressed_elsewhere_after(std::uint32_t since) const;
    // Whether the page of a window kept aside (closed, or kept ready before
    // its first opening) listens to `event`. For tests.
    bool kept_page_listens_for_test(std::string_view label, std::string_view event) const;
    // The window whose keys are held now, if any. For tests, which wait on it.
    std::optional<std::string> typing_catch_for_test() const;
    // A close request, as the window's close button makes: the window's close
    // handler may hold it.
    bool request_close(std::string_view label);
    // Consulted on each close request of the window while it lives; false
    // keeps the window open.
    bool set_close_handler(std::string_view label, std::function<bool()> allow);
    bool unminimize(std::string_view label);
    std::optional<bool> is_visible(std::string_view label) const;
    bool move_window(std::string_view label, int x, int y);
    // In toolkit pixels (physical pixels over the monitor's scale factor).
    bool resize_window(std::string_view label, int width, int height);
    // In the page's logical pixels, which grow with the desktop's text size
    // as the engine zooms the page.
    bool resize_window_for_page(std::string_view label, int width, int height);
    bool set_title(std::string_view label, const std::string& title);
    bool set_click_through(std::string_view label, bool ignore);
    // Loads another page in the window ("reminders.html#note").
    bool navigate(std::string_view label, const std::string& page);
    // Ends the page's process, which may be stuck, and loads the page again
    // in a new one.
    bool restart_page(std::string_view label);
    std::optional<WindowRect> window_rect(std::string_view label) const;
    std::optional<unsigned long> x11_window(std::string_view label) const;
    std::vector<std::string> labels() const;

    // Pushes an event to every window whose page listens to it / to one window.
    void emit(std::string_view event, const nlohmann::json& payload);
    void emit_to(std::string_view label, std::string_view event, const nlohmann::json& payload);
    // Runs `work` at once on the main thread; from another thread, posts it
    // there, where it is dropped if this shell has gone meanwhile.
    void on_main_while_here(std::function<void()> work);
    // Expires when this shell starts to go. Work posted for the shell checks
    // it on the main thread, where the shell goes, before touching the shell.
    std::weak_ptr<void> presence() const { return here_; }

    // Runs `window[hook]()` in the page when the page defines it and waits for
    // its promise; `done` gets true when the hook existed.
    void call_page_hook(std::string_view label, std::string_view hook,
                        std::function<void(std::expected<bool, std::string>)> done);

    // Runs an async function body in the page with named string arguments
    // and hands back its JSON result.
    void call_page_function(std::string_view label, std::string_view body,
                            const std::map<std::string, std::string>& args, std::function<void(ScriptResult)> done);

    // The last step of a file drop on a window, as the toolkit takes it once
    // the dragging program handed over the addresses (`file://` URIs). For
    // tests, where no person drags files.
    bool receive_drop_for_test(std::string_view label, const std::vector<std::string>& uris, double x, double y);
    // How far a shown window's wait for its page has come: whether it is
    // still kept see-through (or off the screen, without a compositing
    // manager), and how many of its paints showed no page yet. For tests,
    // which judge the wait by what the window recorded.
    struct PageWait {
        bool waiting = false;
        int blank_paints = 0;
        bool off_screen = false;
        bool resting_picture = false;  // it came into view with its page at rest, since shown
        bool page_seen = false;  // its pixels have shown its page since it was shown
    };
    std::optional<PageWait> page_wait_for_test(std::string_view label) const;
    // How often each embedded file was served, by its key: a page's preloads
    // and imports must fetch each file once.
    const std::map<std::string_view, unsigned>& served_for_test() const { return host_->served(); }

    // Told when a window closes (by the user, the system or `close_window`).
    void on_window_closed(std::function<void(const std::string& label)> fn) { closed_hook_ = std::move(fn); }
    // Told of the primary button on every window's page, before the page
    // hears of it; main thread.
    void on_page_pointer(PagePointerHook fn) { pointer_hook_ = std::move(fn); }
    // Further listeners of closed windows, for the owners of on-demand
    // windows; main thread. The number ends the listening.
    std::uint64_t add_close_listener(std::function<void(const std::string& label)> fn);
    void remove_close_listener(std::uint64_t id);

    const AppConfig& config() const { return *options_.config; }

private:
    Shell(ShellOptions options, std::unique_ptr<WebHost> host);
    PageWindow* find(std::string_view label) const;
    // The window whose page may speak: open, or closed and kept with its
    // page, which goes on starting or settling while put aside.
    PageWindow* find_with_page(std::string_view label) const;
    std::expected<void, std::string> open_window(const WindowDecl& decl, bool load_page);
    void load_later_pages();
    PageWindowEvents window_events();
    // The window kept ready, made unless it is there already.
    void make_ready(const WindowDecl& decl);
    void deliver(std::string label, std::string event, std::string payload);
    void handle_message(const std::string& label, std::string message, WebKitScriptMessageReply* reply,
                        JSCContext* context);
    void serve_message(const std::string& label, const std::string& message,
                       const std::shared_ptr<PendingReply>& pending);
    commands::CommandResult run_shell_command(PageWindow& window, const std::string& cmd, const nlohmann::json& args);
    void handle_drop(const std::string& label, std::vector<std::filesystem::path> paths, double x, double y);
    // By value: the closing window's own label goes with the window.
    void forget_window(std::string label);
    // The press that asked for the window whose focus is still to be
    // decided, if a press asked for it.
    std::optional<std::uint32_t> asked_by_press(std::string_view label) const;

    ShellOptions options_;
    std::unique_ptr<WebHost> host_;
    std::map<std::string, std::unique_ptr<PageWindow>, std::less<>> windows_;
    // Windows closed but kept with their pages (WindowDecl::keep_loaded),
    // by label: gone for everyone until opened again.
    std::map<std::string, std::unique_ptr<PageWindow>, std::less<>> put_aside_;
    std::function<void(const std::string&)> closed_hook_;
    PagePointerHook pointer_hook_;
    std::map<std::uint64_t, std::function<void(const std::string&)>> close_listeners_;
    std::uint64_t next_listener_ = 1;
    // The window whose page loads alone, while the others wait.
    std::string first_label_;
    std::vector<WindowDecl> kept_ready_;
    guint later_pages_source_ = 0;
    mutable std::mutex open_mutex_;
    std::set<std::string, std::less<>> open_labels_;  // mirrors windows_ for other threads
    std::set<std::string, std::less<>> shown_labels_;  // the shown ones among them
    std::unique_ptr<platform::PressRecord> presses_;
    // The focus of windows a press asked for, each still to be judged.
    std::map<std::string, std::unique_ptr<platform::DisplayTimeWait>, std::less<>> focus_waits_;
    // Expires when the shell starts to go: the work other threads posted
    // for it checks it first.
    std::shared_ptr<void> here_ = std::make_shared<char>();
    struct TypingCatch;
    // Last: it goes before the windows it hands keys to.
    std::unique_ptr<TypingCatch> typing_;
};

}  // namespace norvik::shell
