#pragma once
// Amounts and whole numbers as the user reads them, in the current UI language.
#include <cstdint>
#include <string>

namespace norvik {

std::string group_thousands(std::uint64_t n);
std::string format_cents(std::int64_t cents);

// "1 minuto" / "1 minute", otherwise "{n} minuti" / "{n} minutes".
std::string format_minutes(std::uint64_t minutes);

}  // namespace norvik
