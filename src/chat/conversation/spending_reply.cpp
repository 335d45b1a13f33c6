/*
 * Turns a question about spending into a query and a total into a sentence. spending_query takes
 * topic words and an explicit year or month from search::query_date_filter, and falls back on
 * relative wording such as "last month" when neither is given. spending_answer then describes the
 * same query in the UI language, with its own word order for Italian and English, so the user can
 * see which topic and period the amount covers.
 */
#include "chat/conversation/spending_reply.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "chat/intent/message_text.h"
#include "core/language.h"
#include "core/money.h"
#include "core/unicode_text.h"
#include "search/search_words.h"

namespace norvik::chat {
namespace {

// Words of asking and paying in both languages, handed to query_date_filter with the question. The
// words it returns become the topic, so this list bears on what is searched for and on what the
// answer quotes.
const std::vector<std::string> kSpendingWords{
    "quanto", "quanti", "quanta", "speso",  "spesi",   "spesa",   "spese",    "spendo", "pagato",    "pagati", "pagata",
    "pagate", "pago",   "costato", "costata", "costati", "costate", "costo",  "costi",  "totale",    "soldi",  "euro",
    "eur",    "finora", "somma",  "conto",  "conti",   "much",    "many",     "spend",  "spent",     "spending", "pay",
    "paid",   "paying", "cost",   "costs",  "total",   "money",   "euros",    "far",    "sum",       "altogether"};

constexpr std::array<std::string_view, 12> kMonthsIt{"gennaio", "febbraio", "marzo",     "aprile",  "maggio",   "giugno",
                                                     "luglio",  "agosto",   "settembre", "ottobre", "novembre", "dicembre"};
constexpr std::array<std::string_view, 12> kMonthsEn{"January", "February", "March",     "April",   "May",      "June",
                                                     "July",    "August",   "September", "October", "November", "December"};

// "quest'anno", "l'anno scorso", "this month", "last year" ...
void relative_period(std::string_view question, const Date& today, SpendingQuery& q) {
    // The words below are views into normal, so it must outlive them.
    const std::string normal = normalize_for_intent(question);
    std::vector<std::string_view> words;
    for (const std::string_view w : alnum_runs(normal)) words.push_back(w);
    const auto has = [&](std::initializer_list<std::string_view> list) {
        return std::any_of(words.begin(), words.end(), [&](std::string_view w) { return is_one_of(w, list); });
    };
    const bool last = has({"scorso", "scorsa", "last"});
    // "quest" is listed because "quest'anno" splits at the apostrophe into "quest" and "anno".
    const bool this_one = has({"quest", "questo", "questa", "this"});
    // Needs both a pointing word and a unit: "this week" passes this test but names neither month
    // nor year, and q stays as it was. When "last" and "this" both occur, last wins, and a month
    // wins over a year.
    if (!last && !this_one) return;
    const int year = static_cast<int>(today.year());
    const unsigned month = static_cast<unsigned>(today.month());
    if (has({"mese", "month"})) {
        if (last) {
            // In January the last month belongs to the year before: from January 2026 it is
            // December 2025, from May 2026 it is April 2026.
            q.year = month == 1 ? year - 1 : year;
            q.month = month == 1 ? 12 : month - 1;
        } else {
            q.year = year;
            q.month = month;
        }
    } else if (has({"anno", "year"})) {
        q.year = last ? year - 1 : year;
    }
}

std::optional<std::string> period_piece(const SpendingQuery& q) {
    const bool it = current_language() == Language::it;
    if (q.month) {
        // The month must be 1 to 12, since it indexes the name tables directly.
        const std::size_t m = *q.month - 1;
        std::string name(it ? kMonthsIt[m] : kMonthsEn[m]);
        // Italian puts "ad" before a name in a: "ad aprile", "ad agosto", but "a marzo".
        std::string piece = it ? fmt::format("{} {}", name.starts_with('a') ? "ad" : "a", name) : "in " + name;
        if (q.year) piece += fmt::format(" {}", *q.year);
        return piece;
    }
    if (q.year) return fmt::format(fmt::runtime(pick("nel {}", "in {}")), *q.year);
    return std::nullopt;
}

}  // namespace

std::optional<SpendingQuery> spending_query(std::string_view question, const Date& today) {
    // A question with no letter or digit gives no query at all, unlike one without a topic, which
    // gives a query with an empty topic.
    if (!has_alnum_char(question)) return std::nullopt;
    search::SearchWords found = search::query_date_filter(question, kSpendingWords);
    SpendingQuery q;
    // The full-text query has to be built before the next line moves the words away.
    q.fts = search::fts_and_query(found.words);
    q.topic = std::move(found.words);
    if (found.year) q.year = static_cast<std::int32_t>(*found.year);
    q.month = found.month;
    // A year or month named in the question takes precedence; today's date matters only for the
    // relative forms.
    if (!q.year && !q.month) relative_period(question, today, q);
    return q;
}

std::string spending_answer(const SpendingQuery& q, const SpendingTotal& total) {
    const bool it = current_language() == Language::it;
    const std::optional<std::string> period = period_piece(q);
    std::optional<std::string> topic;
    if (!q.topic.empty()) {
        topic = fmt::format(fmt::runtime(pick("per «{}»", "on “{}”")), fmt::join(q.topic, " "));
    }
    // A count of zero gets its own sentence, so the user isn't told of a zero total when no amount
    // was found.
    if (total.count == 0) {
        std::vector<std::string> pieces;
        if (topic) pieces.push_back(*topic);
        if (period) pieces.push_back(*period);
        // The leading space comes with the pieces; with no topic and no period the colon follows
        // the word directly.
        const std::string place = pieces.empty() ? "" : fmt::format(" {}", fmt::join(pieces, " "));
        return fmt::format(fmt::runtime(pick("Non ho importi{}: li leggo solo dai documenti riordinati da adesso in poi.",
                                             "I have no amounts{}: I only read them from documents tidied up from "
                                             "now on.")),
                           place);
    }
    std::string words;
    if (it) {
        // Italian names the period first, "nel 2026 per «luce»", and English the topic first, "on
        // “luce” in 2026".
        if (period && topic) words = *period + " " + *topic;
        else if (period) words = *period;
        else if (topic) words = fmt::format("in tutto, {},", *topic);
        else words = "in tutto";
    } else {
        std::vector<std::string> pieces;
        if (topic) pieces.push_back(*topic);
        if (period) pieces.push_back(*period);
        words = pieces.empty() ? "in total" : fmt::format("{}", fmt::join(pieces, " "));
    }
    const std::string count = total.count == 1
                                  ? std::string(pick("1 documento", "1 document"))
                                  : fmt::format(fmt::runtime(pick("{} documenti", "{} documents")), total.count);
    // Stays empty when no document is missing. Each sentence starts with a space because the final
    // format puts it right after the full stop.
    std::string missing;
    if (total.missing == 1) {
        missing = pick(" Nel conto c'è anche 1 documento non più trovato al suo posto.",
                       " The total also includes 1 document I can no longer find where I put it.");
    } else if (total.missing > 1) {
        missing = fmt::format(fmt::runtime(pick(" Nel conto ci sono anche {} documenti non più trovati al loro posto.",
                                                " The total also includes {} documents I can no longer find where I "
                                                "put them.")),
                              total.missing);
    }
    // The two languages need separate formats: the Italian one puts topic and period before the
    // verb and the amount after it, the English one puts the amount first.
    if (it) {
        return fmt::format("Secondo i documenti che ho riordinato, {} hai speso {} ({}).{}", words,
                           format_cents(total.cents), count, missing);
    }
    return fmt::format("According to the documents I tidied up, you spent {} {} ({}).{}", format_cents(total.cents),
                       words, count, missing);
}

std::string_view spending_help_text() {
    return pick("Dimmi cosa e quando: per esempio «quanto ho speso di luce nel 2026?».",
                "Tell me what and when: for example “how much did I spend on electricity in 2026?”.");
}

}  // namespace norvik::chat
