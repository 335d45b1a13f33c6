#pragma once
// The fixed configuration of the page host: identity, the two windows made at
// start, the pages of the others, the content security policy, the grants and
// the embedded pages. Built once at start and only read afterwards.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/assets.h"
#include "shell/permissions.h"

namespace norvik::shell {

// Pages are served from this origin only; nothing else is a page of ours.
inline constexpr std::string_view kPageScheme = "norvik";
inline constexpr std::string_view kPageOrigin = "norvik://localhost";
// The command bridge's origin in the policy. Pages talk to the native side
// through the engine's script messages, never through a connection, so the
// origin lies in the program's own scheme, where nothing answers: no other
// scheme or host, local server or not, is ever named to a page.
inline constexpr std::string_view kIpcOrigin = "norvik://ipc.localhost";
inline constexpr std::string_view kDevServerWs = "ws://localhost:1420";
inline constexpr std::string_view kDevServerHttp = "http://localhost:1420";

struct WindowDecl {
    std::string label;
    std::string page;   // "wisp.html", "reminders.html#note"
    std::string title;
    // Inner size, minimum and position in logical pixels, the pages' CSS
    // pixels: the window is made larger by the desktop's text size, as the
    // engine zooms its page.
    int width = 400;
    int height = 300;
    bool centered = false;  // without a position: centred in the primary monitor's work area when first shown
    std::optional<int> min_width;
    std::optional<int> min_height;
    bool visible = true;
    bool transparent = false;
    bool decorated = true;
    bool resizable = true;
    bool focusable = true;
    bool always_on_top = false;
    bool all_workspaces = false;
    bool skip_taskbar = false;
    bool private_browsing = false;  // keeps no browsing data between runs
    // The engine draws the page into layers it composites with OpenGL (its
    // default, for pages that move). A still page of text and controls is
    // cheaper drawn flat in one software pass: where OpenGL itself runs in
    // software, compositing costs more than the drawing.
    bool composited = true;
    bool file_drop = true;
    // Mapped without taking the keyboard, though it may be focused later.
    bool focus_on_map = true;
    // An opaque window (any window, without a compositing manager) waits
    // for its page before it shows; a page that has drawn nothing by then
    // (hung, or its process gone) is shown anyway.
    std::chrono::milliseconds show_anyway_after{std::chrono::seconds(20)};
    // Closed by the program or the user, the window is only hidden and put
    // aside with its page, which `reset_hook` (a function the page sets on
    // `window`) returns to its first state: opened again, it shows at once
    // instead of loading its page anew, seconds on a busy machine.
    bool keep_loaded = false;
    std::string reset_hook;
    // Keys pressed in the window before its page listens to its first event
    // (its script has run) are held and handed to the page then, in order:
    // typing may start as soon as the window is asked for.
    bool hold_keys_until_ready = false;
    // Outer position (top left) in logical pixels.
    std::optional<int> x;
    std::optional<int> y;
};

// The shell's own folders; in portable runs all inside the data folder.
struct AppFolders {
    std::filesystem::path config;
    std::filesystem::path data;
    std::filesystem::path local_data;  // web data
    std::filesystem::path cache;
    std::filesystem::path logs;
};

struct AppConfig {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::string description;
    std::vector<WindowDecl> windows;  // made hidden at start
    std::string csp;                  // the policy of every page of this build
    GrantTable grants;
    AssetTable assets;
    std::optional<AppFolders> folder_override;
};

// The policy text, directives joined by "; ".
std::string content_security_policy(bool development);

// The page of an on-demand window by its label ("chat" -> "chat.html").
std::optional<std::string> page_of_label(std::string_view label);

// Builds the configuration with the given embedded pages.
AppConfig build_app_context(AssetTable assets);

// The key of a window's page: "/" + the file name, without the fragment.
std::string page_key(std::string_view page);

// True when `uri` is a page address of our own origin.
bool is_own_page_uri(std::string_view uri);

}  // namespace norvik::shell
