/*
 * Implements the desktop's window interface by passing calls on to the webview shell, with windows
 * named by label. The shell's plain answers become `expected` values with a readable error, which
 * tells a closed host (the shell pointer is null after close()) from a label without a window.
 * Nothing is cached here, so an answer reflects the shell at the time of the call.
 */
#include "desktop/host/shell_window_host.h"

#include "shell/shell.h"

namespace norvik::desktop {
namespace {

std::unexpected<std::string> missing(std::string_view label) {
    return std::unexpected("window with label '" + std::string(label) + "' not found");
}

std::unexpected<std::string> closed() { return std::unexpected(std::string("windows are closed")); }

}  // namespace

// Sizes are cast to int, so a fraction in the plan would be cut off, not rounded. The window
// starts hidden whatever the plan says, and needs a later show() to appear.
shell::WindowDecl window_decl_of(const WindowPlan& plan) {
    shell::WindowDecl decl;
    decl.label = plan.label;
    decl.page = plan.page;
    decl.title = plan.title;
    decl.width = static_cast<int>(plan.width);
    decl.height = static_cast<int>(plan.height);
    decl.min_width = static_cast<int>(plan.min_width);
    decl.min_height = static_cast<int>(plan.min_height);
    decl.visible = false;
    decl.centered = true;
    decl.private_browsing = true;
    decl.file_drop = plan.takes_files;
    // The settings are a still page of text and fields: drawn flat, their
    // first seconds cost a fraction of what compositing them would.
    decl.composited = plan.label != "settings";
    return decl;
}

// After close() this answers false, the same as for an unknown label; visible() answers none
// instead.
bool ShellWindowHost::exists(std::string_view label) { return shell_ && shell_->has_window(label); }

std::optional<bool> ShellWindowHost::visible(std::string_view label) {
    if (!shell_) return std::nullopt;
    return shell_->is_visible(label);
}

// The flag in BuildFailure is true only for a label already in use, so a caller can tell that case
// from a closed host or a shell that failed to open the window. The label is tested before
// open_window, which leaves the existing window as it was.
std::expected<void, BuildFailure> ShellWindowHost::build(const WindowPlan& plan) {
    if (!shell_) return std::unexpected(BuildFailure{false, closed().error()});
    if (shell_->has_window(plan.label)) {
        return std::unexpected(BuildFailure{true, "a window with label `" + plan.label + "` already exists"});
    }
    if (auto made = shell_->open_window(window_decl_of(plan)); !made) {
        return std::unexpected(BuildFailure{false, made.error()});
    }
    return {};
}

std::expected<void, std::string> ShellWindowHost::unminimize(std::string_view label) {
    if (!shell_) return closed();
    if (!shell_->unminimize(label)) return missing(label);
    return {};
}

std::expected<void, std::string> ShellWindowHost::show(std::string_view label) {
    if (!shell_) return closed();
    if (!shell_->show_window(label)) return missing(label);
    return {};
}

std::expected<void, std::string> ShellWindowHost::hide(std::string_view label) {
    if (!shell_) return closed();
    if (!shell_->hide_window(label)) return missing(label);
    return {};
}

std::expected<void, std::string> ShellWindowHost::focus(std::string_view label) {
    if (!shell_) return closed();
    if (!shell_->focus_window(label)) return missing(label);
    return {};
}

std::expected<void, std::string> ShellWindowHost::request_close(std::string_view label) {
    if (!shell_) return closed();
    if (!shell_->request_close(label)) return missing(label);
    return {};
}

std::expected<void, std::string> ShellWindowHost::set_title(std::string_view label, const std::string& title) {
    if (!shell_) return closed();
    if (!shell_->set_title(label, title)) return missing(label);
    return {};
}

std::expected<void, std::string> ShellWindowHost::set_close_handler(std::string_view label,
                                                                    std::function<CloseDecision()> handler) {
    if (!shell_) return closed();
    // The shell wants a bool, true to let the window close. The handler is called without a test
    // for emptiness, so it must hold a function, whereas run_script accepts an empty `done`.
    const bool set = shell_->set_close_handler(label, [handler = std::move(handler)] {
        return handler() == CloseDecision::allow;
    });
    if (!set) return missing(label);
    return {};
}

// Success means only that the script was handed to the page; its result arrives later through
// `done`. The label is tested first so that an unknown one is answered here with an error, and
// `done` is then not called.
std::expected<void, std::string> ShellWindowHost::run_script(std::string_view label, const std::string& body,
                                                             std::function<void(ScriptOutcome)> done) {
    if (!shell_) return closed();
    if (!shell_->has_window(label)) return missing(label);
    shell_->call_page_function(label, body, {}, [done = std::move(done)](shell::ScriptResult r) {
        if (done) done(std::move(r));
    });
    return {};
}

std::optional<std::uint64_t> ShellWindowHost::native_id(std::string_view label) {
    if (!shell_) return std::nullopt;
    const auto id = shell_->x11_window(label);
    if (!id) return std::nullopt;
    // Widened to 64 bits, the type in which the keeper holds window ids.
    return static_cast<std::uint64_t>(*id);
}

std::expected<void, std::string> ShellWindowHost::emit(std::string_view event, const nlohmann::json& payload) {
    // No label is involved, so a closed host is the only error reported.
    if (!shell_) return closed();
    shell_->emit(event, payload);
    return {};
}

}  // namespace norvik::desktop
