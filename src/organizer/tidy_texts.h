#pragma once
// Texts several tidy-up commands answer with, in the UI language of the moment.
#include <chrono>
#include <string>

namespace norvik::organizer {

// "Errore interno: riprova tra un attimo."
std::string internal_error_text();
// "Questo riordino non è più valido: trascina di nuovo i file sulla zirla."
std::string no_longer_valid_text();
// A date as "%Y-%m-%d".
std::string iso_date(std::chrono::year_month_day day);

}  // namespace norvik::organizer
