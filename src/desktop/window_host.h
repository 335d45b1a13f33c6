#pragma once
// The program's windows as the desktop integration uses them: looked up by
// label, built from a request, brought back, closed, retitled, and reached
// with scripts. Every call runs on the window event loop's thread (through
// UiThread); the shell behind it is the webview shell.
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace norvik::desktop {

// A secondary window: an ordinary framed window showing one embedded page.
struct WindowPlan {
    std::string label;
    std::string page;   // "settings.html", "reminders.html#note"
    std::string title;  // already in the UI language
    double width = 0, height = 0;          // inner size, logical pixels
    double min_width = 0, min_height = 0;  // the inner size never goes below
    bool takes_files = false;              // files dropped on it reach its page
};

struct BuildFailure {
    // A window or webview with the label still exists (it is closing).
    bool label_conflict = false;
    std::string text;
};

// What a close request handler decides.
enum class CloseDecision { allow, prevent };

using ScriptOutcome = std::expected<nlohmann::json, std::string>;

class WindowHost {
public:
    virtual ~WindowHost() = default;

    virtual bool exists(std::string_view label) = 0;
    // Whether the window is shown; none when there is no such window.
    virtual std::optional<bool> visible(std::string_view label) = 0;
    // Builds the window hidden: decorated, resizable down to its minimum,
    // centred on the primary monitor, focusable, with its own taskbar entry,
    // not transparent, its page in private mode.
    virtual std::expected<void, BuildFailure> build(const WindowPlan& plan) = 0;
    virtual std::expected<void, std::string> unminimize(std::string_view label) = 0;
    virtual std::expected<void, std::string> show(std::string_view label) = 0;
    virtual std::expected<void, std::string> hide(std::string_view label) = 0;
    virtual std::expected<void, std::string> focus(std::string_view label) = 0;
    // Raises a close request, as the user's close button does (the window's
    // close handler decides).
    virtual std::expected<void, std::string> request_close(std::string_view label) = 0;
    virtual std::expected<void, std::string> set_title(std::string_view label, const std::string& title) = 0;
    // Consulted on every close request of the window while it lives.
    virtual std::expected<void, std::string> set_close_handler(std::string_view label,
                                                               std::function<CloseDecision()> handler) = 0;
    // Starts an async function body in the page; `done` gets its value later,
    // on this thread. The error is the dispatch's (no such window).
    virtual std::expected<void, std::string> run_script(std::string_view label, const std::string& body,
                                                        std::function<void(ScriptOutcome)> done) = 0;
    // The window's native id on the display (an X11 window id).
    virtual std::optional<std::uint64_t> native_id(std::string_view label) = 0;
    // Sends an event to every page that listens to it.
    virtual std::expected<void, std::string> emit(std::string_view event, const nlohmann::json& payload) = 0;
};

}  // namespace norvik::desktop
