#pragma once
// The calendar export: reminders as an iCalendar file (RFC 5545) that
// calendar programs import, each one an event with one display alarm.
#include <chrono>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/io_error.h"
#include "core/language.h"
#include "store/records.h"

namespace norvik::companions {

// TEXT escaping: backslash, comma, semicolon escaped; CR LF, CR and LF as
// "\n"; other control characters a space; tabs kept.
std::string ics_escape_text(std::string_view text);

// One content line folded at 75 octets (74 after the leading space of a
// continuation), never inside a character; without the final CR LF.
std::string ics_fold_line(std::string_view line);

// The whole calendar, every line ending in CR LF. `stamp` is the moment of
// the export (UTC), the same in every event.
std::string write_ics(const std::vector<DueReminder>& reminders, std::chrono::system_clock::time_point stamp,
                      Language lang);

// "norvik-scadenze.ics" / "norvik-reminders.ics".
std::string_view ics_file_name(Language lang);

// A new file in `folder` under the first free name, data on the disk; no
// partial file is left when writing fails.
std::expected<std::filesystem::path, IoError> save_ics_file(const std::filesystem::path& folder,
                                                            std::string_view text, Language lang);

}  // namespace norvik::companions
