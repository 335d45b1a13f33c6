#pragma once
// The active-break proposal: after a long stretch of activity the pet
// stretches and asks in the question window whether to take two minutes.
#include <cstdint>
#include <memory>

#include <asio/awaitable.hpp>

#include "desktop/desktop_app.h"

namespace norvik::desktop {

// Run on every pass of the 5-second loop, after the focus tick.
void break_tick(DesktopApp& app);

// The question and its answer; started by the tick, waited for by nobody.
asio::awaitable<void> propose_break(std::shared_ptr<DesktopApp> app, std::uint32_t minutes);

}  // namespace norvik::desktop
