#include <gtest/gtest.h>

#include <memory>

#include <asio/steady_timer.hpp>

#include "app/app_handle.h"
#include "core/async_lock.h"

namespace norvik::app {
namespace {

// A run's states hold timers and locks made on its runtime: at the run's end
// they go while the runtime they belong to is still there.
TEST(AppHandle, TheStatesGoBeforeTheirRuntime) {
    struct Waits {
        explicit Waits(const asio::any_io_executor& ex) : timer(ex), turn(ex) {}
        asio::steady_timer timer;
        AsyncLock turn;
    };
    const shell::AppConfig config;
    auto app = std::make_unique<App>(config);
    app->states().manage(std::make_shared<Waits>(app->runtime().executor()));
    app.reset();
}

}  // namespace
}  // namespace norvik::app
