// The chat's calculator on arbitrary messages, in both languages and on any day.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "chat/calc/calculator.h"
#include "chat/intent/message_text.h"
#include "core/language.h"

// Spends three bytes on the language and the day and hands the rest over as the message, once raw
// and once through clean_message. No result is checked, so only a crash or a sanitizer report
// counts as a finding.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace norvik;
    if (size < 3) return 0;
    const LanguageOverride lang((data[0] & 1) ? Language::it : Language::en);
    // Two bytes in steps of three days reach at most 65535 * 3 = 196,605 days, so the day runs
    // from 2000 to about 2538.
    const Date today = add_days(Date{std::chrono::year(2000), std::chrono::January, std::chrono::day(1)},
                                static_cast<std::int64_t>(data[1] | (data[2] << 8)) * 3)
                           .value_or(Date{});
    const std::string_view text(reinterpret_cast<const char*>(data + 3), size - 3);
    (void)chat::evaluate_calculation(text, today);
    (void)chat::evaluate_calculation(chat::clean_message(text), today);
    return 0;
}
