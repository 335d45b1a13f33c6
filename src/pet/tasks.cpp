#include "pet/tasks.h"

#include <exception>
#include <memory>

#include <asio/steady_timer.hpp>

#include "core/log.h"
#include "core/runtime.h"

namespace norvik::pet {

void RuntimeTasks::after(Duration wait, std::function<void()> fn) {
    auto timer = std::make_shared<asio::steady_timer>(runtime_.io(), wait);
    timer->async_wait([timer, fn = std::move(fn)](const asio::error_code& ec) {
        if (ec) return;
        try {
            fn();
        } catch (const std::exception& e) {
            // A fault in one effect never takes the task pool down.
            log::get("norvik_lib::pet_state")->error("effetto ritardato della zirla: {}", e.what());
        }
    });
}

}  // namespace norvik::pet
