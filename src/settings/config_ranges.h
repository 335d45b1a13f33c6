#pragma once
// The settings that have a range: what the settings page accepts for such a
// field is also what a value read from config.json is brought into at the
// start, so the file never holds a value that a later save from the page,
// whatever it changes, would refuse.
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "core/language.h"
#include "settings/config.h"

namespace norvik {

struct FieldRange {
    std::string_view section;  // the keys in config.json
    std::string_view key;
    double low;
    double high;
    BiText refusal;  // what the save says of a value outside
};

inline constexpr FieldRange kSleepRange{
    "pet", "sleep_idle_minutes", 0, 720,
    {"Sonno: al massimo 720 minuti (0 = mai).", "Sleep: 720 minutes at most (0 = never)."}};
inline constexpr FieldRange kFocusRange{
    "focus", "minutes", 1, 180, {"Concentrazione: da 1 a 180 minuti.", "Focus: 1 to 180 minutes."}};
inline constexpr FieldRange kBreakRange{
    "focus", "break_minutes", 1, 60, {"Pausa: da 1 a 60 minuti.", "Break: 1 to 60 minutes."}};
inline constexpr FieldRange kVolumeRange{"sound", "volume", 0, 1, {"Volume: da 0 a 100%.", "Volume: 0 to 100%."}};
inline constexpr FieldRange kActiveBreakRange{
    "pause", "minutes", 15, 180, {"Pausa attiva: da 15 a 180 minuti.", "Active break: 15 to 180 minutes."}};

inline constexpr std::array<const FieldRange*, 5> kFieldRanges{&kSleepRange, &kFocusRange, &kBreakRange,
                                                               &kVolumeRange, &kActiveBreakRange};

// Whether `value` lies within the range, ends included (a NaN does not).
bool in_range(const FieldRange& range, double value);

// Brings each field of `config` that has a range into it, to the nearer end;
// a log line for each field changed.
std::vector<std::string> bring_into_ranges(Config& config);

}  // namespace norvik
