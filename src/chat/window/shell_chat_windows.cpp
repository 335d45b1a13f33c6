#include "chat/window/shell_chat_windows.h"

#include <chrono>
#include <future>
#include <mutex>

#include "shell/app_config.h"
#include "shell/main_thread.h"
#include "shell/shell.h"

namespace norvik::chat {
namespace {

using namespace std::chrono_literals;
// A guard against a main thread that no longer turns, not a measure of the
// work: making a window on a busy machine can take seconds.
constexpr auto kMainThreadWait = 30s;

shell::WindowDecl chat_window_decl() {
    shell::WindowDecl d;
    d.label = std::string(kChatLabel);
    d.page = "chat.html";
    d.title = "Norvik";
    d.width = kBarWidth;
    d.height = kBarHeight;
    d.visible = false;
    d.transparent = true;
    d.decorated = false;
    d.resizable = false;
    d.focusable = true;
    d.always_on_top = true;
    d.all_workspaces = true;
    d.skip_taskbar = true;
    d.private_browsing = true;
    d.file_drop = true;
    // Opened again and again: kept with its page, and typing may start
    // before the page of the first opening has started.
    d.keep_loaded = true;
    d.reset_hook = "__chatReset";
    d.hold_keys_until_ready = true;
    return d;
}

VoidResult absent() { return std::unexpected(std::string("finestra chat assente")); }

}  // namespace

struct ShellChatWindows::Core {
    explicit Core(shell::Shell& s) : shell(s) {}
    shell::Shell& shell;
    std::mutex mutex;
    std::function<void()> on_destroyed;  // of the window now open

    // Runs `fn` on the main thread and waits for its answer. A call given up
    // as late is dropped, not run afterwards: a window made after its opening
    // was reported as failed would be one nobody knows about.
    template <class R, class F>
    R on_main_wait(F fn, R late) {
        if (shell::on_main_thread()) return fn();
        struct Call {
            std::promise<R> promise;
            std::mutex mutex;
            bool given_up = false;
        };
        auto call = std::make_shared<Call>();
        auto future = call->promise.get_future();
        shell::on_main([call, fn = std::move(fn)]() mutable {
            std::lock_guard lock(call->mutex);
            if (!call->given_up) call->promise.set_value(fn());
        });
        if (future.wait_for(kMainThreadWait) == std::future_status::ready) return future.get();
        std::lock_guard lock(call->mutex);
        // It may have run while the lock was awaited.
        if (future.wait_for(0s) == std::future_status::ready) return future.get();
        call->given_up = true;
        return late;
    }
};

ShellChatWindows::ShellChatWindows(shell::Shell& s) : core_(std::make_shared<Core>(s)) {
    std::weak_ptr<Core> weak = core_;
    s.on_window_closed([weak](const std::string& label) {
        if (label != kChatLabel) return;
        const auto core = weak.lock();
        if (!core) return;
        std::function<void()> done;
        {
            std::lock_guard lock(core->mutex);
            done = std::exchange(core->on_destroyed, nullptr);
        }
        if (done) done();
    });
}

ShellChatWindows::~ShellChatWindows() = default;

bool ShellChatWindows::exists() { return core_->shell.is_open(kChatLabel); }

std::expected<void, ChatWindows::CreateError> ShellChatWindows::create(std::function<void()> on_destroyed) {
    using Result = std::expected<void, CreateError>;
    auto core = core_;
    return core->on_main_wait<Result>(
        [core, on_destroyed = std::move(on_destroyed)]() mutable -> Result {
            if (core->shell.has_window(kChatLabel)) return std::unexpected(CreateError{"finestra chat ancora presente", true});
            if (auto made = core->shell.open_window(chat_window_decl()); !made) {
                return std::unexpected(CreateError{made.error(), false});
            }
            std::lock_guard lock(core->mutex);
            core->on_destroyed = std::move(on_destroyed);
            return {};
        },
        std::unexpected(CreateError{"il thread principale non risponde", false}));
}

VoidResult ShellChatWindows::show() {
    auto core = core_;
    return core->on_main_wait<VoidResult>([core] { return core->shell.show_window(kChatLabel) ? VoidResult{} : absent(); },
                                          std::unexpected(std::string("il thread principale non risponde")));
}

VoidResult ShellChatWindows::focus() {
    auto core = core_;
    return core->on_main_wait<VoidResult>([core] { return core->shell.focus_window(kChatLabel) ? VoidResult{} : absent(); },
                                          std::unexpected(std::string("il thread principale non risponde")));
}

void ShellChatWindows::expect_typing(std::unique_ptr<platform::KeyboardCatch> held,
                                     std::optional<std::uint32_t> asked_at) {
    auto core = core_;
    // The catch's owner is moved along: the task below may be copied.
    auto keys = std::make_shared<std::unique_ptr<platform::KeyboardCatch>>(std::move(held));
    const auto catch_now = [core, keys, asked_at] {
        core->shell.catch_typing_for(kChatLabel, std::move(*keys), asked_at);
    };
    // From the main thread, at once: the keys that follow are caught.
    if (shell::on_main_thread()) catch_now();
    else shell::on_main(catch_now);
}

void ShellChatWindows::typing_not_coming() {
    auto core = core_;
    const auto end_now = [core] { core->shell.end_typing_catch_for(kChatLabel); };
    // From the main thread, at once: a catch asked for right after is not
    // ended by this one's end arriving late.
    if (shell::on_main_thread()) end_now();
    else shell::on_main(end_now);
}

VoidResult ShellChatWindows::destroy() {
    auto core = core_;
    // The destroy is sent; the window goes on the main thread.
    shell::on_main([core] { core->shell.close_window(kChatLabel); });
    return {};
}

VoidResult ShellChatWindows::resize(int height) {
    auto core = core_;
    return core->on_main_wait<VoidResult>(
        [core, height] { return core->shell.resize_window_for_page(kChatLabel, kBarWidth, height) ? VoidResult{} : absent(); },
        std::unexpected(std::string("il thread principale non risponde")));
}

VoidResult ShellChatWindows::emit(std::string_view event, const nlohmann::json& payload) {
    core_->shell.emit(event, payload);
    return {};
}

}  // namespace norvik::chat
