#pragma once
// Starting the program when the user logs in. The desktop session reads one
// entry per program: the user's own, which overrides a machine-wide one of the
// same name. Linux: XDG autostart entries ($XDG_CONFIG_HOME/autostart and the
// `autostart` folders of $XDG_CONFIG_DIRS).
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace norvik::platform {

inline constexpr std::string_view kStartEntryFile = "com.quarnet.norvik.desktop";

// What the session is asked to run.
struct StartEntry {
    std::string name;                  // "Norvik"
    std::filesystem::path program;     // absolute path of the executable
    std::vector<std::string> arguments;
};

struct StartEntryReading {
    bool own_present = false;  // the user's own entry exists, whatever it holds
    bool present = false;      // the user's or a machine-wide entry exists
    bool enabled = false;      // the entry in force exists and is switched on
};

// Reads the entries. A file in force that cannot be read as an entry is an
// error with the reason ("{path}: {why}"); a missing one is not.
std::expected<StartEntryReading, std::string> read_start_entry(const StartEntry& entry);

// Writes the user's entry, switched on, replacing whatever was there; the old
// file stays whole until the new one is complete. Errors read "{} (os error {})".
std::expected<void, std::string> enable_start_entry(const StartEntry& entry);

// Removes the user's entry; when a machine-wide entry remains, masks it with a
// switched-off user entry of the same name.
std::expected<void, std::string> disable_start_entry(const StartEntry& entry);

enum class StartBlock {
    temporary_folder,  // the system may empty it
    removable_drive,   // may be absent when the user logs in
    unusable_path,     // a control character or bytes that are not text
};

// Why the session could not start `program` from where it lies, or none.
std::optional<StartBlock> start_entry_blocked(const std::filesystem::path& program);

// The user's entry file and the machine-wide candidates, in order.
std::filesystem::path user_start_entry_path();
std::vector<std::filesystem::path> machine_start_entry_paths();

// The file text of a switched-on entry, and of the mask of a machine-wide one.
std::string start_entry_text(const StartEntry& entry);
std::string start_entry_mask_text(const StartEntry& entry);

// One argument of the entry's command line as the Desktop Entry rules want it:
// always in double quotes, with `"`, `` ` ``, `$` and `\` escaped and `%`
// doubled (before the key file's own escaping of `\`).
std::string quote_exec_argument(std::string_view argument);

}  // namespace norvik::platform
