// The date readers on arbitrary word lists: dates in words and the date calculator.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "chat/calc/date_calculator.h"
#include "chat/calc/dates_in_words.h"
#include "core/language.h"

// Byte 0 picks the language, bytes 1 and 2 the day, and the rest is split into the word list that
// both readers get.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace norvik;
    if (size < 3) return 0;
    const LanguageOverride lang((data[0] & 1) ? Language::it : Language::en);
    // The largest offset, 65535 * 56 = 3,669,960 days, is about 10,048 years, so late days pass
    // year 9999.
    const auto today = add_days(Date{std::chrono::year(1), std::chrono::January, std::chrono::day(1)},
                                static_cast<std::int64_t>(data[1] | (data[2] << 8)) * 56);
    if (!today) return 0;
    // Starting with one empty word, and adding one at each space, lets the readers meet empty
    // words too.
    std::vector<std::string> words(1);
    for (std::size_t i = 3; i < size; ++i) {
        if (data[i] == ' ') {
            words.emplace_back();
        } else {
            words.back() += static_cast<char>(data[i]);
        }
    }
    (void)chat::date_calculation(words, *today);
    for (const auto direction : {chat::Direction::Forward, chat::Direction::Back}) {
        std::size_t at = 0;
        while (const auto found = chat::find_date(words, at, *today, direction)) {
            if (found->date) (void)chat::long_date_text(*found->date);
            // Going on by at least one word ends the loop even when a find reports no progress.
            at = found->after > at ? found->after : at + 1;
        }
    }
    return 0;
}
