#pragma once
// The chat bar's window over the program's shell: requests carried to the main
// thread and waited for with a limit, events sent from any thread.
#include <functional>
#include <memory>

#include "chat/chat_app.h"

namespace norvik::shell {
class Shell;
}

namespace norvik::chat {

class ShellChatWindows final : public ChatWindows {
public:
    // `shell` outlives this object. Takes the shell's window-closed hook.
    explicit ShellChatWindows(shell::Shell& shell);
    ~ShellChatWindows() override;

    bool exists() override;
    std::expected<void, CreateError> create(std::function<void()> on_destroyed) override;
    VoidResult show() override;
    VoidResult focus() override;
    void expect_typing(std::unique_ptr<platform::KeyboardCatch> held = nullptr,
                       std::optional<std::uint32_t> asked_at = std::nullopt) override;
    void typing_not_coming() override;
    VoidResult destroy() override;
    VoidResult resize(int height) override;
    VoidResult emit(std::string_view event, const nlohmann::json& payload) override;

    struct Core;

private:
    std::shared_ptr<Core> core_;
};

}  // namespace norvik::chat
