/*
 * Looks words up in fixed tables and combines the hits: the phrase readers for minutes and clock
 * times build on the single-word readers. A reader that recognises nothing returns none. Phrase
 * readers also tell how far they read, minute_words as a count of words and the others as the next
 * position, so callers must not mix the two. Italian names are compared byte for byte, while
 * English weekday and month names ignore ASCII case. The writers ask for the UI language at each
 * call.
 */
#include "chat/intent/date_words.h"

#include <fmt/format.h>

#include "core/ascii_text.h"
#include "core/language.h"

namespace norvik::chat {
namespace {

struct Named {
    std::string_view word;
    unsigned value;
};

// Only these numbers are known as words: "tredici" or "thirteen" gives none and is read only when
// written as 13. Row order has no effect, because whole words are compared.
constexpr Named kNumberWords[] = {
    {"un", 1},        {"one", 1},       {"two", 2},          {"six", 6},        {"ten", 10},
    {"uno", 1},       {"una", 1},       {"due", 2},          {"tre", 3},        {"sei", 6},
    {"four", 4},      {"five", 5},      {"nine", 9},         {"otto", 8},       {"nove", 9},
    {"three", 3},     {"seven", 7},     {"eight", 8},        {"forty", 40},     {"fifty", 50},
    {"sixty", 60},    {"sette", 7},     {"dieci", 10},       {"venti", 20},     {"eleven", 11},
    {"twelve", 12},   {"twenty", 20},   {"thirty", 30},      {"ninety", 90},    {"cinque", 5},
    {"undici", 11},   {"dodici", 12},   {"trenta", 30},      {"fifteen", 15},   {"quattro", 4},
    {"novanta", 90},  {"quindici", 15}, {"quaranta", 40},    {"sessanta", 60},  {"cinquanta", 50},
    {"venticinque", 25}, {"quarantacinque", 45},
};

constexpr Named kItalianWeekdays[] = {{"lunedi", 0},  {"martedi", 1}, {"mercoledi", 2}, {"giovedi", 3},
                                      {"venerdi", 4}, {"sabato", 5},  {"domenica", 6}};
constexpr Named kEnglishWeekdays[] = {{"monday", 0}, {"tuesday", 1},  {"wednesday", 2}, {"thursday", 3},
                                      {"friday", 4}, {"saturday", 5}, {"sunday", 6}};

constexpr Named kItalianMonths[] = {{"gennaio", 1}, {"febbraio", 2}, {"marzo", 3},     {"aprile", 4},
                                    {"maggio", 5},  {"giugno", 6},   {"luglio", 7},    {"agosto", 8},
                                    {"settembre", 9}, {"ottobre", 10}, {"novembre", 11}, {"dicembre", 12}};
constexpr Named kEnglishMonths[] = {{"january", 1}, {"february", 2}, {"march", 3},     {"april", 4},
                                    {"may", 5},     {"june", 6},     {"july", 7},      {"august", 8},
                                    {"september", 9}, {"october", 10}, {"november", 11}, {"december", 12}};

// Display spellings with their accents, apart from the folded ones used for reading. The position
// is the value itself, Monday at 0, so the order must not change.
constexpr std::string_view kWeekdayIt[] = {"lunedì", "martedì", "mercoledì", "giovedì", "venerdì", "sabato", "domenica"};
constexpr std::string_view kWeekdayEn[] = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};
constexpr std::string_view kMonthIt[] = {"gennaio", "febbraio", "marzo",     "aprile",  "maggio",   "giugno",
                                         "luglio",  "agosto",   "settembre", "ottobre", "novembre", "dicembre"};
constexpr std::string_view kMonthEn[] = {"January", "February", "March",     "April",   "May",      "June",
                                         "July",    "August",   "September", "October", "November", "December"};

template <std::size_t N>
std::optional<unsigned> exact(const Named (&table)[N], std::string_view word) {
    for (const auto& row : table) {
        if (row.word == word) return row.value;
    }
    return std::nullopt;
}

template <std::size_t N>
std::optional<unsigned> folded(const Named (&table)[N], std::string_view word) {
    for (const auto& row : table) {
        if (equal_ignoring_ascii_case(row.word, word)) return row.value;
    }
    return std::nullopt;
}

bool all_digits(std::string_view s) {
    if (s.empty()) return false;
    for (const char c : s) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// Past the end this gives an empty view, which matches no table row, so the phrase readers can
// look one or two words ahead without checking bounds.
std::string_view word_at(WordList words, std::size_t i) { return i < words.size() ? std::string_view(words[i]) : ""; }

}  // namespace

// The count of digits decides, not the value: "5" gives 2005, while "005" stays 5.
std::uint64_t year_as_written(std::string_view written, std::uint64_t value) {
    return written.size() <= 2 ? value + 2000 : value;
}

// Tries an English ordinal first, then plain digits, then the word table. "12th" loses its suffix
// and becomes 12; the suffix is not matched to the number, so "3th" is 3 as well.
std::optional<std::uint32_t> number_word(std::string_view word) {
    if (word.size() == 3 || word.size() == 4) {
        for (const std::string_view suffix : {"st", "nd", "rd", "th"}) {
            if (word.ends_with(suffix) && all_digits(word.substr(0, word.size() - 2))) {
                word.remove_suffix(2);
                break;
            }
        }
    }
    if (all_digits(word)) {
        // With at most three digits the value stays below 1000, so the sum below cannot overflow.
        if (word.size() > 3) return std::nullopt;
        std::uint32_t value = 0;
        for (const char c : word) value = value * 10 + static_cast<std::uint32_t>(c - '0');
        return value;
    }
    return exact(kNumberWords, word);
}

std::optional<unsigned> weekday_word(std::string_view word) {
    // The shortest names, such as "monday", have 6 letters and the longest, such as "wednesday",
    // have 9, so other lengths skip both tables. A name added to them must fit this range.
    if (word.size() < 6 || word.size() > 9) return std::nullopt;
    if (auto d = exact(kItalianWeekdays, word)) return d;
    return folded(kEnglishWeekdays, word);
}

// Italian has to arrive in lower case, English need not: "March" gives 3, but "Marzo" gives none.
std::optional<unsigned> month_word(std::string_view word) {
    if (auto m = exact(kItalianMonths, word)) return m;
    return english_month_word(word);
}

std::optional<unsigned> english_month_word(std::string_view word) { return folded(kEnglishMonths, word); }

std::optional<PartOfDay> part_of_day_word(std::string_view word) {
    static constexpr std::pair<std::string_view, PartOfDay> table[] = {
        {"sera", PartOfDay::Evening},       {"notte", PartOfDay::Night},         {"night", PartOfDay::Night},
        {"serata", PartOfDay::Evening},     {"mattina", PartOfDay::Morning},     {"mattino", PartOfDay::Morning},
        {"morning", PartOfDay::Morning},    {"evening", PartOfDay::Evening},     {"mattinata", PartOfDay::Morning},
        {"afternoon", PartOfDay::Afternoon}, {"pomeriggio", PartOfDay::Afternoon}};
    for (const auto& [w, part] : table) {
        if (w == word) return part;
    }
    return std::nullopt;
}

// Tries the three-word English form first, then a two-word form whose second word is the part of
// the day. For "in the morning" at 4 the next position is 7, for "di sera" it is 6.
std::optional<std::pair<PartOfDay, std::size_t>> part_of_day_phrase(WordList words, std::size_t i) {
    if (word_at(words, i) == "in" && word_at(words, i + 1) == "the") {
        if (const auto p = part_of_day_word(word_at(words, i + 2))) return std::pair{*p, i + 3};
    }
    // Needed before words[i] is read below, which has no bounds check of its own.
    if (i >= words.size()) return std::nullopt;
    const auto p = part_of_day_word(word_at(words, i + 1));
    if (!p) return std::nullopt;
    const std::string_view w = words[i];
    if (w == "di" || w == "la" || w == "del" || w == "nel" || w == "della") return std::pair{*p, i + 2};
    // "at" counts only before "night"; with any other part it gives none.
    if (w == "at" && *p == PartOfDay::Night) return std::pair{*p, i + 2};
    return std::nullopt;
}

// The fixed Italian fractions are tested before number_word, which would read "tre quarti" as 3
// and leave "quarti" behind.
std::optional<std::pair<std::uint32_t, std::size_t>> minute_words(WordList words, std::size_t i) {
    const std::string_view w = word_at(words, i);
    const std::string_view next = word_at(words, i + 1);
    // "un" is minutes only in "un quarto". number_word would make it 1, so it has to be stopped
    // here, as "uno" and "una" are below.
    if (w == "un") {
        if (next == "quarto") return std::pair{15u, std::size_t{2}};
        return std::nullopt;
    }
    if (w == "tre" && next == "quarti") return std::pair{45u, std::size_t{2}};
    if (w == "uno" || w == "una") return std::nullopt;
    if (w == "mezza" || w == "mezzo") return std::pair{30u, std::size_t{1}};
    if (w == "quarto") return std::pair{15u, std::size_t{1}};
    const auto n = number_word(w);
    // Zero is refused too, so a caller that gets a result can rely on 1 to 59 minutes.
    if (!n || *n == 0 || *n >= 60) return std::nullopt;
    return std::pair{*n, next == "minuti" || next == "minuto" ? std::size_t{2} : std::size_t{1}};
}

// With hour 8 and minute 0, "meno un quarto" gives 7:45 and moves i by 3, while "e mezza" gives
// 8:30 and moves it by 2. Without either ending the time is returned as it came, with i unchanged.
std::optional<std::pair<TimeOfDay, std::size_t>> finish_clock_time(WordList words, std::size_t i, std::uint32_t hour,
                                                                   std::uint32_t minute) {
    const std::string_view w = word_at(words, i);
    if (w == "meno") {
        const auto m = minute_words(words, i + 1);
        // Hour 0 must be refused before the subtraction, since the unsigned value would wrap. At
        // most 30 minutes can be taken off, and only from a full hour.
        if (!m || m->first > 30 || hour == 0 || minute != 0) return std::nullopt;
        hour -= 1;
        minute = 60 - m->first;
        i += 1 + m->second;
    } else if (w == "e" && minute == 0) {
        // When no minutes follow, the "e" is left unread and i stays on it, so it can still join
        // the next part of the sentence.
        if (const auto m = minute_words(words, i + 1)) {
            minute = m->first;
            i += 1 + m->second;
        }
    }
    // Checked last, after the subtraction: hour 24 with "meno un quarto" has become 23:45 and
    // passes, while a bare 24 fails. It also makes the narrowing casts below lossless.
    if (hour > 23 || minute > 59) return std::nullopt;
    return std::pair{TimeOfDay{static_cast<std::uint8_t>(hour), static_cast<std::uint8_t>(minute)}, i};
}

// Weekday names come from weekday_word, so the table holds just the other words; "other" is there
// for phrases like "every other day".
bool is_period_word(std::string_view word) {
    if (weekday_word(word)) return true;
    static constexpr std::string_view table[] = {
        "ora",       "ore",       "day",      "mese",     "mesi",       "anno",     "anni",     "sera",
        "sere",      "fine",      "days",     "week",     "year",       "hour",     "notte",    "notti",
        "weeks",     "month",     "years",    "night",    "hours",      "other",    "giorno",   "giorni",
        "months",    "nights",    "mattina",  "mattine",  "morning",    "evening",  "weekday",  "weekend",
        "mornings",  "evenings",  "weekdays", "weekends", "settimana",  "settimane", "afternoon", "afternoons"};
    for (const auto w : table) {
        if (w == word) return true;
    }
    return false;
}

// Dates decide first, and the clock matters only for a candidate of today. Today without a time is
// kept however late it is.
std::optional<ReminderCandidate> keep_future_candidate(ReminderCandidate candidate, const LocalDateTime& now) {
    if (candidate.date < now.date) return std::nullopt;
    if (candidate.date > now.date) return candidate;
    if (!candidate.time) return candidate;
    // Strictly later: with now at exactly 9:00, a candidate for 9:00 is dropped.
    if (std::chrono::nanoseconds(candidate.time->since_midnight()) > now.since_midnight) return candidate;
    return std::nullopt;
}

// The remainder keeps the index inside the table for any value; 7 comes out as Monday again.
std::string_view weekday_name_of(unsigned weekday) {
    return current_language() == Language::it ? kWeekdayIt[weekday % 7] : kWeekdayEn[weekday % 7];
}

// Months count from 1 and the table from 0, hence the subtraction. Callers should pass 1 to 12;
// the remainder only keeps other values in bounds.
std::string_view month_name_of(unsigned month) {
    const unsigned i = (month - 1) % 12;
    return current_language() == Language::it ? kMonthIt[i] : kMonthEn[i];
}

std::string spoken_date(const Date& date) {
    return fmt::format("{} {} {}", weekday_name_of(weekday_index(date)), static_cast<unsigned>(date.day()),
                       month_name_of(static_cast<unsigned>(date.month())));
}

// `first` is the caller's cursor and moves on with each call: starting at 0 with end 2, and both
// days valid, two calls give a line each and the third gives none. The year is added here because
// spoken_date leaves it out.
std::optional<std::string> next_calendar_line(const Date& base, std::int64_t& first, std::int64_t end) {
    while (first < end) {
        // Advanced before the day is checked, so a day that cannot be represented is passed over
        // instead of being tried forever.
        const std::int64_t k = first++;
        const auto day = add_days(base, k);
        if (!day) continue;
        return fmt::format("{} {} = {}", spoken_date(*day), static_cast<int>(day->year()), iso_date(*day));
    }
    return std::nullopt;
}

}  // namespace norvik::chat
