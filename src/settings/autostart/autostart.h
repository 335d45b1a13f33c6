#pragma once
// Start with the computer: the handle of a run that may do it, the entry's
// status, switching it on and off, and the status record the pages see.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/language.h"
#include "platform/start_entry.h"

namespace norvik {

// Made by the setup step of an installed, non-demo run; never changes.
struct AutostartHandle {
    platform::StartEntry entry;  // "Norvik", the running executable, no arguments
    // Why the session could not start the program from where it lies.
    std::optional<platform::StartBlock> reason;
};

// None in portable and demo runs.
std::optional<AutostartHandle> build_autostart_handle(const std::filesystem::path& executable, bool portable,
                                                      bool demo);

// The reason as the user reads it, in the current UI language.
std::string start_block_text(platform::StartBlock reason);

struct AutostartError {
    enum class Kind { not_available, not_from_here, system_refused };
    Kind kind = Kind::system_refused;
    std::string detail;  // the reason or the system's error
    // The user's sentence in the current UI language.
    std::string text() const;
};

// The answer of set_autostart and the `autostart` member of the settings view.
struct AutostartStatus {
    bool available = false;
    bool enabled = false;
    std::optional<std::string> blocked;
    bool operator==(const AutostartStatus&) const = default;
};

// Whether the program starts with the computer now. False without a handle;
// a failed reading is logged ("avvio con il sistema: lettura non riuscita: {}")
// and reads false.
bool autostart_enabled(const AutostartHandle* handle);

// Switches the entry on or off. Blocking: callers run it on the blocking pool.
std::expected<void, AutostartError> set_autostart_entry(const AutostartHandle* handle, bool enable);

AutostartStatus autostart_view(const AutostartHandle* handle);

// {"available":..,"enabled":..,"blocked":..} in this order.
nlohmann::ordered_json write_autostart_status(const AutostartStatus& status);

}  // namespace norvik
