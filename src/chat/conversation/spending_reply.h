#pragma once
// Spending totals in the chat, as far as they are pure: what the question asks
// for (topic words, year, month) and the one sentence that answers it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/local_date.h"

namespace norvik::chat {

struct SpendingQuery {
    std::vector<std::string> topic;  // folded words left after the spending words
    std::string fts;                 // their AND query; empty without words
    std::optional<std::int32_t> year;
    std::optional<std::uint32_t> month;
};

// None when the question holds no letter and no digit.
std::optional<SpendingQuery> spending_query(std::string_view question, const Date& today);

struct SpendingTotal {
    std::int64_t cents = 0;
    std::int64_t count = 0;
    std::int64_t missing = 0;  // documents no longer where they were put
};

// "Secondo i documenti che ho riordinato, a marzo 2026 per «luce» hai speso 12,50 € (1 documento)."
std::string spending_answer(const SpendingQuery& query, const SpendingTotal& total);

// "Dimmi cosa e quando: per esempio «quanto ho speso di luce nel 2026?»."
std::string_view spending_help_text();

}  // namespace norvik::chat
