// Reminder requests read from words, and the model's replies read back into a
// reminder or an intent, on arbitrary text at any moment of the day.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "chat/intent/intent_router.h"
#include "chat/intent/reminder_model.h"
#include "chat/intent/reminder_request.h"
#include "core/language.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace norvik;
    if (size < 4) return 0;
    const LanguageOverride lang((data[0] & 1) ? Language::it : Language::en);
    const auto day = add_days(Date{std::chrono::year(2020), std::chrono::January, std::chrono::day(1)},
                              static_cast<std::int64_t>(data[1]) * 29 + (data[0] >> 1));
    const LocalDateTime now{day.value_or(Date{}), std::chrono::minutes((data[2] | (data[3] << 8)) % 1440)};
    const std::string_view text(reinterpret_cast<const char*>(data + 4), size - 4);
    (void)chat::parse_reminder_request(text, now);
    (void)chat::parse_model_reminder(text, now.date);
    (void)chat::intent_from_label(text, text);
    return 0;
}
