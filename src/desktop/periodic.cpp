#include "desktop/periodic.h"

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>

#include "core/log.h"
#include "desktop/focus/focus_run.h"
#include "desktop/menu/tray_menu.h"
#include "desktop/pause/active_break.h"
#include "desktop/shortcut/chat_shortcut.h"

namespace norvik::desktop {

void start_desktop_work(DesktopApp& app, std::chrono::milliseconds period) {
    app.spawn([period](std::shared_ptr<DesktopApp> self) -> asio::awaitable<void> {
        try {
            auto register_it = [self] {
                register_chat_shortcut(*self);
                return true;
            };
            co_await self->runtime.run_blocking(std::move(register_it));
        } catch (const std::exception& e) {
            log::get("norvik_lib")->error("scorciatoia: {}", e.what());
        }
        refresh_undo_item(*self);
        asio::steady_timer timer(co_await asio::this_coro::executor);
        while (!self->closing) {
            timer.expires_after(period);
            co_await timer.async_wait(asio::use_awaitable);
            if (self->closing) break;
            co_await focus_tick(*self);
            break_tick(*self);
        }
    });
}

}  // namespace norvik::desktop
