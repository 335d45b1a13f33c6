#pragma once
// The two ends of a portable session: its start writes the journal and
// starts the end-of-session cleaner, a second process of the program that
// waits for the run to end and then cleans up after it.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "desktop/portable/cleanup.h"

namespace norvik::desktop {

struct PortableNotice {
    bool warning = false;
    std::string text;  // an Italian log line
};

// At a portable start, after the folder lock and before the run points the
// XDG folders into its data folder: an earlier session's journal applied,
// earlier desktop entries removed, the journal of this run written and the
// cleaner started (`program` --fine-sessione <pid> <session>).
std::vector<PortableNotice> begin_portable_session(const CleanupPlaces& places, const std::filesystem::path& program);

// "<pid>-<nanoseconds since 1970>", counted in steps of 100 ns: the number
// ends in "00"; 0 for a clock before 1970.
std::string make_session_id(std::uint32_t pid, std::chrono::system_clock::time_point now);

// The cleaner's command line after "--fine-sessione".
struct CleanerArgs {
    std::optional<std::uint32_t> parent;  // none: unreadable or missing
    std::string session;                  // empty when missing or not text
};
CleanerArgs parse_cleaner_args(const std::vector<std::string>& after_flag);

// The cleaner's work once its parent has ended: the clean-up and one line in
// logs/pulizia-pc.log. `pause` is the wait before the clean-up.
void run_cleaner(const CleanupPlaces& places, const CleanerArgs& args, std::chrono::seconds web_limit,
                 std::chrono::milliseconds pause, const HeldCheck& held);

}  // namespace norvik::desktop
