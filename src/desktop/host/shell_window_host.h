#pragma once
// The desktop's windows on the webview shell. Every call runs on the event
// loop's thread; after close() (the exit, before the shell goes) every call
// answers an error and nothing reaches the shell.
#include "desktop/window_host.h"
#include "shell/app_config.h"

namespace norvik::shell {
class Shell;
}

namespace norvik::desktop {

// The shell's declaration of a planned window: built hidden and centred, in
// private browsing, without file drops.
shell::WindowDecl window_decl_of(const WindowPlan& plan);

class ShellWindowHost final : public WindowHost {
public:
    explicit ShellWindowHost(shell::Shell& shell) : shell_(&shell) {}
    void close() { shell_ = nullptr; }

    bool exists(std::string_view label) override;
    std::optional<bool> visible(std::string_view label) override;
    std::expected<void, BuildFailure> build(const WindowPlan& plan) override;
    std::expected<void, std::string> unminimize(std::string_view label) override;
    std::expected<void, std::string> show(std::string_view label) override;
    std::expected<void, std::string> hide(std::string_view label) override;
    std::expected<void, std::string> focus(std::string_view label) override;
    std::expected<void, std::string> request_close(std::string_view label) override;
    std::expected<void, std::string> set_title(std::string_view label, const std::string& title) override;
    std::expected<void, std::string> set_close_handler(std::string_view label,
                                                       std::function<CloseDecision()> handler) override;
    std::expected<void, std::string> run_script(std::string_view label, const std::string& body,
                                                std::function<void(ScriptOutcome)> done) override;
    std::optional<std::uint64_t> native_id(std::string_view label) override;
    std::expected<void, std::string> emit(std::string_view event, const nlohmann::json& payload) override;

private:
    shell::Shell* shell_;
};

}  // namespace norvik::desktop
