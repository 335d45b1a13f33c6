#pragma once
// The focus session at work: starting and stopping it, the phase-end check
// of the 5-second tick, the question at each phase's end, and what the pet
// does and says at every step.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <asio/awaitable.hpp>

#include "desktop/desktop_app.h"

namespace norvik::desktop {

// Performs the steps in order; called after the session's lock is released,
// with the generation the change produced.
void run_focus_phase(DesktopApp& app, const std::vector<FocusPhase>& steps, std::uint64_t generation);

// Ends a due phase and asks about it; keeps the tray item's minutes current
// and the pet reading during work.
asio::awaitable<void> focus_tick(DesktopApp& app);

// Starts a session (replacing a running one); without minutes the setting's.
asio::awaitable<void> start_focus(std::shared_ptr<DesktopApp> app, std::optional<std::uint32_t> minutes);
// Stops the session; true when one was active.
asio::awaitable<bool> stop_focus(std::shared_ptr<DesktopApp> app);
// Withdraws an open focus question (one with an "again" or "resume" button).
void cancel_focus_question(DesktopApp& app);
// The menus' focus item: stops an active session, else starts one.
asio::awaitable<void> focus_menu_task(std::shared_ptr<DesktopApp> app);

// The question at a phase's end, and the answer applied while the session
// still has `generation`.
asio::awaitable<void> ask_focus_question(std::shared_ptr<DesktopApp> app, std::string text,
                                         std::vector<AskAction> actions, std::uint64_t generation);

}  // namespace norvik::desktop
