#pragma once
// Date questions answered without the model: days until or since a date, days
// or working days between two dates, the weekday of a date, and the date a
// number of days, weeks, months, years or working days from today or from a
// named date.
#include <cstdint>
#include <optional>
#include <string>

#include "chat/intent/date_words.h"
#include "core/local_date.h"

namespace norvik::chat {

// The reply for the calculator's word list and today, or none when the words ask no date question.
std::optional<std::string> date_calculation(WordList words, const Date& today);

// Working days from `from` to `to`, both included; 0 when `from` is later. With
// an Italian UI the national holidays do not count; with an English UI only weekends.
std::uint64_t count_working_days(const Date& from, const Date& to);

// "1 giorno lavorativo" / "{} giorni lavorativi" and the English forms.
std::string working_days_text(std::uint64_t n);
// "1 giorno" / "{} giorni" and the English forms.
std::string day_count_text(std::uint64_t n);
// "Quella data non esiste: controlla giorno e mese." / "That date doesn't exist: check the day and month."
std::string invalid_date_text();

}  // namespace norvik::chat
