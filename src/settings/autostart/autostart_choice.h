#pragma once
// Recording the user's choice about start with the computer: the settings
// page's switch, the repair at every start, and the one-time proposal after a
// successful tidy-up.
#include <chrono>
#include <expected>
#include <string>

#include <asio/awaitable.hpp>

#include "core/runtime.h"
#include "settings/autostart/autostart.h"
#include "settings/neighbours.h"
#include "settings/settings_store.h"

namespace norvik {

// "la scelta dell'avvio con il computer" / "your choice about starting with the computer".
std::string autostart_choice_subject();

// system.autostart_proposed := true and system.autostart_wanted := wanted, in
// one settings transaction; the settings now in force or the user's message.
std::expected<Config, std::string> save_autostart_choice(SettingsStore& settings, bool wanted);

// The start-up check: puts back a missing entry the settings want, or records
// a change the user made outside the program. Blocking. A reading that fails
// changes nothing: neither the entry nor config.json follow a guess.
void repair_autostart(const AutostartHandle* handle, SettingsStore& settings);

// The settings page's switch: records the choice, changes the entry, answers
// the fresh status; on a refusal puts the two settings back and answers the
// refusal's text.
asio::awaitable<std::expected<AutostartStatus, std::string>> set_autostart(Runtime& runtime,
                                                                           const AutostartHandle* handle,
                                                                           SettingsStore& settings, bool enabled);

// Whether a finished tidy-up should ask: a handle without a reason against
// starting from here, not asked before, and not starting already.
bool should_propose_autostart(const AutostartHandle* handle, const Config& settings);

// Switches the entry on for the proposal's yes. Blocking: runs on the
// blocking pool.
std::expected<void, AutostartError> enable_autostart_blocking(const AutostartHandle* handle);

// The question after a tidy-up, `delay` later (6 s). Spawned, never awaited.
asio::awaitable<void> propose_autostart(Runtime& runtime, const AutostartHandle* handle, SettingsStore& settings,
                                        SettingsNeighbours neighbours,
                                        std::chrono::milliseconds delay = std::chrono::seconds(6));

// The error sound and "{message} Potrei richiedertelo la prossima volta." in
// the bubble for 7 s.
void say_ask_again_later(const SettingsNeighbours& neighbours, const std::string& message);

}  // namespace norvik
