/*
 * Builds, shows and focuses the preview window through the shell, and looks up the work area at a
 * point. The host's steps are wrapped in call_on_main, so the awaiting task gets the result while
 * the window work runs on the main thread. build comes first and leaves the window hidden; show
 * and focus then find it by its label and fail with a text when it is absent.
 */
#include "app/tidy/preview_host.h"

#include "app/main_thread_call.h"

namespace norvik::app {

using organizer::kPreviewLabel;

shell::WindowDecl preview_window_decl(std::optional<organizer::LogicalPoint> position) {
    shell::WindowDecl d;
    d.label = std::string(kPreviewLabel);
    d.page = std::string(organizer::kPreviewPage);
    d.title = "Norvik";
    d.width = organizer::kPreviewWidth;
    d.height = organizer::kPreviewHeight;
    if (position) {
        d.x = position->x;
        d.y = position->y;
    }
    // Exactly one placement applies: with a position x and y are set and centring is off, without
    // one they keep their defaults and centring is on.
    d.centered = !position;
    d.visible = false;
    d.transparent = true;
    d.decorated = false;
    d.resizable = false;
    d.focusable = true;
    d.file_drop = false;
    return d;
}

asio::awaitable<std::optional<platform::WorkArea>> ShellPreviewHost::work_area_at(int x, int y) {
    return call_on_main<std::optional<platform::WorkArea>>([x, y] { return platform::work_area_at(x, y); });
}

asio::awaitable<std::expected<void, ShellPreviewHost::BuildError>> ShellPreviewHost::build(
    std::optional<organizer::LogicalPoint> position) {
    // The lambda captures this, so the host must live until the awaited call has ended.
    return call_on_main<std::expected<void, BuildError>>([this, position]() -> std::expected<void, BuildError> {
        if (shell_.has_window(kPreviewLabel)) {
            // The leading true marks a label still in use, letting the caller tell it from the
            // shell's own failure below, which carries false.
            return std::unexpected(BuildError{true, "una finestra con l'etichetta preview esiste ancora"});
        }
        auto opened = shell_.open_window(preview_window_decl(position));
        if (!opened) return std::unexpected(BuildError{false, opened.error()});
        return {};
    });
}

asio::awaitable<std::expected<void, std::string>> ShellPreviewHost::show() {
    return call_on_main<std::expected<void, std::string>>([this]() -> std::expected<void, std::string> {
        if (!shell_.show_window(kPreviewLabel)) return std::unexpected(std::string("finestra preview assente"));
        return {};
    });
}

asio::awaitable<std::expected<void, std::string>> ShellPreviewHost::focus() {
    return call_on_main<std::expected<void, std::string>>([this]() -> std::expected<void, std::string> {
        if (!shell_.focus_window(kPreviewLabel)) return std::unexpected(std::string("finestra preview assente"));
        return {};
    });
}

}  // namespace norvik::app
