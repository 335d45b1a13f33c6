/*
 * Builds short texts afresh on each call, so a change of language shows in the next one, and
 * writes dates with zero padding.
 */
#include "organizer/tidy_texts.h"

#include <fmt/format.h>

#include "core/language.h"

namespace norvik::organizer {

std::string internal_error_text() {
    return std::string(pick("Errore interno: riprova tra un attimo.", "Internal error: try again in a moment."));
}

std::string no_longer_valid_text() {
    return std::string(pick("Questo riordino non è più valido: trascina di nuovo i file sulla zirla.",
                            "This tidy-up is no longer valid: drag the files onto the wisp again."));
}

std::string iso_date(std::chrono::year_month_day day) {
    // Year 2024, month 3, day 5 gives "2024-03-05"; with four-digit years the texts sort in date
    // order.
    return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(day.year()), static_cast<unsigned>(day.month()),
                       static_cast<unsigned>(day.day()));
}

}  // namespace norvik::organizer
