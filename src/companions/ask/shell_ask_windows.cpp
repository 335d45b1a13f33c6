/*
 * Builds the declaration of the `ask` window and runs its life through the shell: open, report its
 * closing, close, send events to the pages. Each of those jobs runs on the main thread, and each
 * first asks shell_here_ whether the shell still exists, since shell_ is a bare reference. The
 * label ties the steps together: one window at a time may carry it, and the closing is recognised
 * by it. Results come back through callbacks, so a caller of create() must wait for `done`.
 */
#include "companions/ask/shell_ask_windows.h"

#include <cmath>
#include <memory>

#include <nlohmann/json.hpp>

#include "companions/ask/ask_layout.h"
#include "core/log.h"
#include "platform/monitor_at.h"
#include "shell/main_thread.h"
#include "shell/shell.h"

namespace norvik::companions {
namespace {

constexpr std::string_view kLabel = "ask";

}  // namespace

shell::WindowDecl ask_window_decl(const AskWindowRequest& request) {
    shell::WindowDecl d;
    d.label = std::string(kLabel);
    d.page = "ask.html";
    d.title = "Norvik";
    d.width = static_cast<int>(kAskWidth);
    // Rounded up so the window is never shorter than asked: 211.2 becomes 212.
    d.height = static_cast<int>(std::ceil(request.height));
    d.visible = true;
    d.transparent = true;
    d.decorated = false;
    d.resizable = false;
    d.always_on_top = true;
    d.all_workspaces = true;
    d.skip_taskbar = true;
    d.focus_on_map = false;
    d.file_drop = false;
    if (request.pet) {
        const auto& r = request.pet->rect;
        // The pet's centre decides the monitor when the pet straddles two: x 1800 and width 200
        // give 1900.
        if (auto monitor = platform::monitor_at_point(r.x + r.width / 2, r.y + r.height / 2)) {
            if (auto at = ask_window_position(*request.pet, *monitor, request.height)) {
                d.x = static_cast<int>(std::lround(at->x));
                d.y = static_cast<int>(std::lround(at->y));
            }
        }
    }
    // No pet, no monitor under it or no position found all end here.
    if (!d.x) d.centered = true;
    return d;
}

namespace {

// Posted work holds `self`, so the object outlives its last outside owner until that work has run.
// shared_from_this() needs a shared_ptr owner, which the factory below provides.
class ShellAskWindows final : public AskWindows, public std::enable_shared_from_this<ShellAskWindows> {
public:
    explicit ShellAskWindows(shell::Shell& shell) : shell_(shell), shell_here_(shell.presence()) {}

    void create(const AskWindowRequest& request, std::function<void(std::uint64_t)> on_destroyed,
                std::function<void(Created)> done) override {
        shell::on_main([this, self = shared_from_this(), request, on_destroyed = std::move(on_destroyed),
                        done = std::move(done)]() mutable {
            // Refusals go through `done` too, so the caller hears of a shell that has gone.
            if (shell_here_.expired()) {
                done(std::unexpected(AskCreateError{false, "le finestre sono chiuse"}));
                return;
            }
            // The flag is true just for this refusal, which lets a caller tell a leftover window
            // from other failures.
            if (shell_.has_window(kLabel)) {
                done(std::unexpected(AskCreateError{true, "la finestra ask esiste ancora"}));
                return;
            }
            auto opened = shell_.open_window(ask_window_decl(request));
            if (!opened) {
                done(std::unexpected(AskCreateError{false, opened.error()}));
                return;
            }
            // Told once when this window goes, by hand or by destroy().
            auto listener = std::make_shared<std::uint64_t>(0);
            *listener = shell_.add_close_listener(
                [this, listener, id = request.id, on_destroyed = std::move(on_destroyed)](const std::string& label) {
                    // Closings of other windows arrive here as well. The listener's id is known
                    // only after registration, hence the shared box it is read from.
                    if (label != kLabel) return;
                    shell_.remove_close_listener(*listener);
                    on_destroyed(id);
                });
            // The window is already open, so a failed focus is logged and creation still succeeds.
            if (request.focus && !shell_.focus_window(kLabel)) {
                log::get("norvik_lib::ask")->debug("focus della domanda: {}", "finestra non trovata");
            }
            done(Created{});
        });
    }

    void destroy(std::function<void(std::expected<void, std::string>)> done) override {
        shell::on_main([this, self = shared_from_this(), done = std::move(done)] {
            // A window or shell already gone counts as destroyed: `done` gets success either way.
            if (!shell_here_.expired() && shell_.has_window(kLabel)) shell_.close_window(kLabel);
            if (done) done({});
        });
    }

    // A question's cleanup may emit at the run's end, on the main thread,
    // after the shell has gone.
    std::expected<void, std::string> emit(std::string_view event, const nlohmann::json& payload) override {
        // On the main thread the event goes out at once and a missing shell can be reported.
        if (shell::on_main_thread()) {
            if (shell_here_.expired()) return std::unexpected(std::string("le finestre sono chiuse"));
            shell_.emit(event, payload);
            return {};
        }
        // The event name is copied because the view may not outlive this call. Success here means
        // posted, not delivered.
        shell::on_main([this, self = shared_from_this(), event = std::string(event), payload] {
            if (!shell_here_.expired()) shell_.emit(event, payload);
        });
        return {};
    }

private:
    shell::Shell& shell_;
    // The work posted to the main thread may run after the shell has gone.
    std::weak_ptr<void> shell_here_;
};

}  // namespace

std::shared_ptr<AskWindows> shell_ask_windows(shell::Shell& shell) { return std::make_shared<ShellAskWindows>(shell); }

}  // namespace norvik::companions
