#pragma once
// The preview window as the shell builds it, on the main thread where the
// windows live; the tidy-up's task awaits each step.
#include "organizer/preview_window.h"
#include "shell/shell.h"

namespace norvik::app {

// The fixed values of the preview window, at a position or centred.
shell::WindowDecl preview_window_decl(std::optional<organizer::LogicalPoint> position);

class ShellPreviewHost final : public organizer::PreviewWindowHost {
public:
    explicit ShellPreviewHost(shell::Shell& shell) : shell_(shell) {}

    asio::awaitable<std::optional<platform::WorkArea>> work_area_at(int x, int y) override;
    asio::awaitable<std::expected<void, BuildError>> build(std::optional<organizer::LogicalPoint> position) override;
    asio::awaitable<std::expected<void, std::string>> show() override;
    asio::awaitable<std::expected<void, std::string>> focus() override;

private:
    shell::Shell& shell_;
};

}  // namespace norvik::app
