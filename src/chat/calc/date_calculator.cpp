/*
 * Turns a word list into a finished reply by trying question forms in a fixed order, and the first
 * that fits wins. The words are first reduced to three flags, which decide the forms to try: a
 * count until or since a date, then an offset, then the span between two dates, and last the
 * weekday of one date. A form that doesn't fit gives none and the next gets its turn, but a date
 * that was recognised and doesn't exist ends the search with a reply saying so. Wording and
 * holidays follow the current UI language.
 */
#include "chat/calc/date_calculator.h"

#include <algorithm>
#include <charconv>

#include "chat/calc/dates_in_words.h"
#include "chat/intent/message_text.h"
#include "core/language.h"
#include "core/text_util.h"

namespace norvik::chat {
namespace {

namespace chr = std::chrono;

// Weeks are checked against this limit as days: 5,228 weeks make 36,596 days and pass, 5,229 make
// 36,603 and are refused.
constexpr std::int64_t kMaxOffsetDays = 36'600;
constexpr std::int64_t kMaxOffsetMonths = 1'220;
constexpr std::int64_t kMaxOffsetYears = 101;
// Also bounds the loop in offsets, which has to walk day by day because working days can't be
// added in one step.
constexpr std::int64_t kMaxWorkingDays = 5'000;

// Past the end this gives an empty word, which matches no keyword, so the parsers can look ahead
// without checking the length. The view points into the list and must not outlive it.
std::string_view at(WordList w, std::size_t i) { return i < w.size() ? std::string_view(w[i]) : ""; }

std::string num(std::int64_t n) { return std::to_string(n); }

// Describes what is_working_day leaves out, so the two must change together: holidays are excluded
// with an Italian UI and counted as ordinary days in English.
std::string label() {
    return std::string(pick("senza sabati, domeniche e festivi nazionali", "weekends excluded, public holidays not counted"));
}

std::string too_far() { return std::string(pick("È troppo lontano per contarlo.", "That's too far away to count.")); }

bool is_working_day(const Date& d) {
    if (weekday_index(d) >= 5) return false;
    return current_language() != Language::it || !is_national_holiday(d);
}

// One past-tense word anywhere is enough. It turns the search for a feast without a year towards
// the past, so "che giorno era natale" means the last Christmas and not the coming one.
bool looks_back(WordList w) {
    return std::any_of(w.begin(), w.end(), [](const std::string& x) { return is_one_of(x, {"era", "cadeva", "fu", "caduto", "was"}); });
}

struct Flags {
    bool working = false;
    bool count = false;
    bool date = false;
};

Flags read_flags(WordList w) {
    Flags f;
    for (std::size_t i = 0; i < w.size(); ++i) {
        const std::string_view x = w[i];
        const std::string_view y = at(w, i + 1);
        if ((x.starts_with("lavorativ") && x.size() >= 9) || is_one_of(x, {"business", "workdays", "working"})) f.working = true;
        if (is_one_of(x, {"quanti", "quanto", "giorni", "days"}) || (x == "how" && (y == "many" || y == "long"))) f.count = true;
        if (((x == "che" || x == "quale") && (y == "giorno" || y == "data")) ||
            ((x == "what" || x == "which") && (y == "day" || y == "date")) || (x == "what's" && y == "the") ||
            x == "quando" || x == "when") {
            f.date = true;
        }
    }
    return f;
}

// Step 2: days until a date named after "mancano", "until", or a "to" before it.
std::optional<std::string> until(WordList w, const Date& t, const Flags& flags) {
    const auto first = find_date(w, 0, t, Direction::Forward);
    if (!first) return std::nullopt;
    std::optional<std::size_t> keyword;
    for (std::size_t i = 0; i < w.size() && !keyword; ++i) {
        // "to" and "before" count only ahead of the first date. In "days to christmas" the "to" is
        // the keyword; in "days from 3/5 to 10/5" it comes after the first date, so this gives
        // none and between can take the question.
        if (is_one_of(w[i], {"till", "manca", "until", "mancano"}) || ((w[i] == "to" || w[i] == "before") && i < first->first)) {
            keyword = i;
        }
    }
    if (!keyword) return std::nullopt;
    const auto d = find_date(w, *keyword + 1, t, Direction::Forward);
    if (!d) return std::nullopt;
    if (!d->date) return invalid_date_text();
    const std::int64_t n = days_between(t, *d->date);
    // Reached by dates that don't roll forward, such as "yesterday" or one with a written year. A
    // feast, or a day and month alone, resolves to today or later.
    if (n < 0) {
        if (current_language() == Language::it) {
            return fill("{} è già passato da {}.", {capitalize_first(date_phrase(*d->date)), day_count_text(-n)});
        }
        return fill("{} was {} ago.", {date_phrase(*d->date), day_count_text(-n)});
    }
    const std::string when = long_date_text(*d->date);
    if (n == 0) return fill(pick("È oggi: {}.", "It's today: {}."), {when});
    if (flags.working) {
        // Today is left out and the target included. Asked on a Friday about the following Monday,
        // the count covers Saturday, Sunday and Monday and gives 1, if Monday is no holiday.
        const auto from = add_days(t, 1);
        const std::uint64_t count = from ? count_working_days(*from, *d->date) : 0;
        return fill(pick("Da domani a {} ci sono {} ({}).", "From tomorrow to {} there are {} ({})."),
                    {when, working_days_text(count), label()});
    }
    if (n == 1) return fill(pick("Manca 1 giorno: è domani, {}.", "1 day to go: it's tomorrow, {}."), {when});
    return fill(pick("Mancano {} giorni a {}.", "{} days to go until {}."), {num(n), when});
}

// Step 3: days since a date.
std::optional<std::string> since(WordList w, const Date& t) {
    const bool asked = std::any_of(w.begin(), w.end(), [](const std::string& x) {
        return (x.starts_with("passat") && x.size() >= 6) || (x.starts_with("trascors") && x.size() >= 8) ||
               x == "passed" || x == "since";
    });
    if (!asked) return std::nullopt;
    // Looks back, so a feast means its latest occurrence: on 10 January 2025 "days since
    // christmas" finds 25 December 2024 and gives 16.
    const auto d = find_date(w, 0, t, Direction::Back);
    if (!d) return std::nullopt;
    if (!d->date) return invalid_date_text();
    const std::int64_t e = days_between(*d->date, t);
    const std::string when = long_date_text(*d->date);
    if (e == 0) return fill(pick("È oggi: {}.", "It's today: {}."), {when});
    if (e < 0) {
        if (current_language() == Language::it) {
            return fill("{} deve ancora arrivare: mancano {}.", {capitalize_first(date_phrase(*d->date)), day_count_text(-e)});
        }
        return fill("{} hasn't come yet: {} to go.", {date_phrase(*d->date), day_count_text(-e)});
    }
    if (e == 1) return fill(pick("È passato 1 giorno da {}.", "1 day has passed since {}."), {when});
    return fill(pick("Sono passati {} giorni da {}.", "{} days have passed since {}."), {num(e), when});
}

enum class Unit { Day, Week, Month, Year };

struct OffsetPhrase {
    std::int64_t count = 0;
    Unit unit = Unit::Day;
    bool working = false;
    bool backward = false;  // "fa", "ago"
    std::size_t end = 0;    // the position after the phrase
};

// Six digits at most keep the conversion and the later multiplication by 7 or 12 far from
// overflow. Other words, longer digit runs included, go to number_word.
std::optional<std::int64_t> offset_number(std::string_view word) {
    if (!word.empty() && word.size() <= 6 && std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        std::int64_t n = 0;
        std::from_chars(word.data(), word.data() + word.size(), n);
        return n;
    }
    if (const auto n = number_word(word)) return *n;
    return std::nullopt;
}

std::optional<Unit> unit_of(std::string_view w) {
    if (is_one_of(w, {"gg", "day", "days", "giorno", "giorni"})) return Unit::Day;
    if (is_one_of(w, {"week", "weeks", "settimana", "settimane"})) return Unit::Week;
    if (is_one_of(w, {"mese", "mesi", "month", "months"})) return Unit::Month;
    if (is_one_of(w, {"anno", "anni", "year", "years"})) return Unit::Year;
    return std::nullopt;
}

// Takes the first number with a unit right after it, so the 12 in "12 march" is passed over. The
// working-day word may stand on either side of the unit: "10 working days" and "10 giorni
// lavorativi" give the same phrase. It goes with days only, so "3 working weeks" is no offset.
std::optional<OffsetPhrase> first_offset_phrase(WordList w) {
    for (std::size_t i = 0; i < w.size(); ++i) {
        const auto n = offset_number(w[i]);
        if (!n) continue;
        OffsetPhrase p;
        p.count = *n;
        std::size_t k = i + 1;
        if (is_one_of(at(w, k), {"work", "business", "working"})) {
            p.working = true;
            ++k;
        }
        const auto unit = unit_of(at(w, k));
        if (!unit || (p.working && *unit != Unit::Day)) continue;
        p.unit = *unit;
        ++k;
        if (!p.working && *unit == Unit::Day && at(w, k).starts_with("lavorativ") && at(w, k).size() >= 9) {
            p.working = true;
            ++k;
        }
        p.backward = at(w, k) == "fa" || at(w, k) == "ago";
        // For "3 days ago" this is the position of "ago" itself; otherwise it is where an anchor
        // word such as "after" would stand.
        p.end = k;
        return p;
    }
    return std::nullopt;
}

bool is_anchor_word(std::string_view w) { return is_one_of(w, {"dopo", "after", "prima", "before"}); }

// "3 days before christmas", "10 giorni lavorativi dopo il 2/1": an offset
// counted from a named date rather than from today.
bool has_anchored_offset(WordList w) {
    const auto phrase = first_offset_phrase(w);
    return phrase && !phrase->backward && is_anchor_word(at(w, phrase->end));
}

// A date named right after "dopo"/"after" or "prima"/"before" that follows the
// phrase: its direction and the date found (invalid when it names no real day).
struct Anchor {
    Direction direction = Direction::Forward;
    std::optional<FoundDate> date;  // none: nothing there can be placed
};

// None means there is no anchor word, and offsets looks for another starting point. An Anchor
// without a date means the word is there but nothing after it reads as a date, as in "3 days after
// lunch", and offsets then gives no reply.
std::optional<Anchor> anchor_after(WordList w, std::size_t end, const Date& t, Direction feast_direction) {
    Anchor a;
    if (is_one_of(at(w, end), {"dopo", "after"})) {
        a.direction = Direction::Forward;
    } else if (is_one_of(at(w, end), {"prima", "before"})) {
        a.direction = Direction::Back;
    } else {
        return std::nullopt;
    }
    std::size_t p = end + 1;
    // Up to two small words may stand between the anchor word and its date, as in "prima del 2/1".
    // The date must then begin right there, so one further on in the sentence isn't taken for the
    // anchor.
    for (int skipped = 0; skipped < 2 && is_one_of(at(w, p), {"di", "del", "dello", "della", "dell", "il", "lo", "la", "l",
                                                               "the", "of"});
         ++skipped) {
        ++p;
    }
    a.date = date_at(w, p, t, feast_direction);
    return a;
}

std::string count_text(std::int64_t n, Unit unit) {
    const bool one = n == 1;
    std::string_view word;
    switch (unit) {
    case Unit::Day: word = one ? pick("giorno", "day") : pick("giorni", "days"); break;
    case Unit::Week: word = one ? pick("settimana", "week") : pick("settimane", "weeks"); break;
    case Unit::Month: word = one ? pick("mese", "month") : pick("mesi", "months"); break;
    case Unit::Year: word = one ? pick("anno", "year") : pick("anni", "years"); break;
    }
    return num(n) + " " + std::string(word);
}

// The day `count` units from `base`, or none beyond the limits or the representable dates.
std::optional<Date> shift(const Date& base, std::int64_t count, Unit unit, bool backward) {
    std::int64_t months = 0;
    switch (unit) {
    case Unit::Day:
    case Unit::Week: {
        const std::int64_t days = unit == Unit::Day ? count : count * 7;
        if (days > kMaxOffsetDays) return std::nullopt;
        return add_days(base, backward ? -days : days);
    }
    case Unit::Month:
        if (count > kMaxOffsetMonths) return std::nullopt;
        months = count;
        break;
    case Unit::Year:
        if (count > kMaxOffsetYears) return std::nullopt;
        months = count * 12;
        break;
    }
    // One running month index makes crossing a year need no special case. 31 January 2025 plus 1
    // month gives 2025 * 12 + 0 + 1 = 24301, which splits into year 2025 and month 24301 % 12 + 1
    // = 2.
    const std::int64_t index = static_cast<int>(base.year()) * 12 + (static_cast<unsigned>(base.month()) - 1) +
                               (backward ? -months : months);
    const std::int64_t year = index / 12;
    const unsigned month = static_cast<unsigned>(index % 12) + 1;
    if (index < 0 || year < 1 || year > 9999) return std::nullopt;
    const auto last = chr::year_month_day_last(chr::year(static_cast<int>(year)), chr::month_day_last(chr::month(month)));
    // Clips the day to the length of the target month: 31 January plus 1 month becomes 28
    // February, or 29 in a leap year, instead of an impossible date.
    const unsigned day = std::min(static_cast<unsigned>(base.day()), static_cast<unsigned>(last.day()));
    return make_date(year, month, day);
}

// Steps 4a and 4b; an empty optional sends the question on to step 5, a reply
// holding none means the question cannot be answered at all.
std::optional<std::optional<std::string>> offsets(WordList w, const Date& t, const Flags& flags) {
    const auto phrase = first_offset_phrase(w);
    if (!phrase) return std::nullopt;
    // A feast without a year is the coming one, or the last one in a question about the past.
    const auto anchor = phrase->backward ? std::nullopt : anchor_after(w, phrase->end, t, looks_back(w) ? Direction::Back : Direction::Forward);
    // A working-day phrase is enough on its own, but a plain "10 days" needs a question such as
    // "what day" or "when" to be read as an offset.
    if (!phrase->working && !flags.date) return std::nullopt;
    if (anchor && !anchor->date) return std::optional<std::string>{};  // a form that cannot be placed
    if (anchor && !anchor->date->date) return std::optional<std::string>{invalid_date_text()};

    if (phrase->working) {
        if (phrase->count > kMaxWorkingDays) return std::optional<std::string>{too_far()};
        Date base = t;
        bool back = phrase->backward;
        if (anchor) {
            base = *anchor->date->date;
            back = anchor->direction == Direction::Back;
        } else if (!phrase->backward) {
            // Without an anchor word a later date can still be the start, as in "10 working days
            // from 3/2". If there is none, the count starts today.
            if (const auto found = find_date(w, phrase->end, t, Direction::Forward)) {
                if (!found->date) return std::optional<std::string>{invalid_date_text()};
                base = *found->date;
            }
        }
        Date r = base;
        // The base day itself isn't counted. From a Friday, 3 working days pass over Saturday and
        // Sunday and end on Wednesday, holidays aside. A count of 0 takes no step and gives the
        // base back even if it is no working day.
        for (std::int64_t counted = 0; counted < phrase->count;) {
            const auto next = add_days(r, back ? -1 : 1);
            if (!next) return std::optional<std::string>{too_far()};
            r = *next;
            if (is_working_day(r)) ++counted;
        }
        const std::string n = working_days_text(static_cast<std::uint64_t>(phrase->count));
        if (phrase->backward) {
            return std::optional<std::string>{
                fill(pick("{} fa: {} ({}).", "{} ago: {} ({})."), {n, long_date_text(r), label()})};
        }
        if (back) {
            return std::optional<std::string>{fill(pick("{} prima di {}: {} ({}).", "{} before {}: {} ({})."),
                                                   {n, long_date_text(base), long_date_text(r), label()})};
        }
        const std::string from = base == t ? std::string(pick("da oggi", "from today"))
                                           : fill(pick("da {}", "from {}"), {long_date_text(base)});
        return std::optional<std::string>{fill("{} {}: {} ({}).", {n, from, long_date_text(r), label()})};
    }

    if (anchor) {
        const Date base = *anchor->date->date;
        const bool back = anchor->direction == Direction::Back;
        const auto r = shift(base, phrase->count, phrase->unit, back);
        if (!r) return std::optional<std::string>{too_far()};
        const std::string_view pattern = back ? pick("{} prima di {}: {}.", "{} before {}: {}.")
                                              : pick("{} dopo {}: {}.", "{} after {}: {}.");
        return std::optional<std::string>{
            fill(pattern, {count_text(phrase->count, phrase->unit), long_date_text(base), long_date_text(*r)})};
    }
    const auto r = shift(t, phrase->count, phrase->unit, phrase->backward);
    if (!r) return std::optional<std::string>{too_far()};
    const std::string count = count_text(phrase->count, phrase->unit);
    if (phrase->backward) {
        return std::optional<std::string>{fill(pick("{} fa era {}.", "{} ago it was {}."), {capitalize_first(count), long_date_text(*r)})};
    }
    return std::optional<std::string>{fill(pick("Tra {} sarà {}.", "In {} it will be {}."), {count, long_date_text(*r)})};
}

// Step 5: days or working days between two dates.
std::optional<std::string> between(WordList w, const Date& t, const Flags& flags) {
    const auto d1 = find_date(w, 0, t, Direction::Forward);
    if (!d1) return std::nullopt;
    // Starts where the first date ended. For "from 12 to 15 march" that is right after the 12,
    // which leaves "15 march" for this search.
    const auto d2 = find_date(w, d1->after, t, Direction::Forward);
    if (!d2) return std::nullopt;
    if (!d1->date || !d2->date) return invalid_date_text();
    const Date low = std::min(*d1->date, *d2->date);
    const Date high = std::max(*d1->date, *d2->date);
    // The plain count is the difference between the dates, while the working-day count includes
    // both ends: from a Monday to the Friday after it the first gives 4 and the second 5, if no
    // holiday falls in between.
    if (!flags.working) {
        return fill(pick("Tra {} e {} ci sono {}.", "Between {} and {} there are {}."),
                    {long_date_text(low), long_date_text(high), day_count_text(static_cast<std::uint64_t>(days_between(low, high)))});
    }
    return fill(pick("Da {} a {}, estremi compresi, ci sono {} ({}).", "From {} to {}, both included, there are {} ({})."),
                {long_date_text(low), long_date_text(high), working_days_text(count_working_days(low, high)), label()});
}

// Step 6: which weekday a date falls on.
std::optional<std::string> which_day(WordList w, const Date& t) {
    const auto d = find_date(w, 0, t, looks_back(w) ? Direction::Back : Direction::Forward);
    if (!d) return std::nullopt;
    if (!d->date) return invalid_date_text();
    if (*d->date == t) return fill(pick("Oggi è {}.", "Today is {}."), {long_date_text(t)});
    const bool past = *d->date < t;
    if (current_language() == Language::it) {
        return fill("{} {} {}.", {capitalize_first(date_phrase(*d->date)), past ? "era" : "è", weekday_name(*d->date)});
    }
    return fill("{} {} a {}.", {date_phrase(*d->date), past ? "was" : "is", weekday_name(*d->date)});
}

}  // namespace

std::string working_days_text(std::uint64_t n) {
    if (n == 1) return std::string(pick("1 giorno lavorativo", "1 working day"));
    return fill(pick("{} giorni lavorativi", "{} working days"), {std::to_string(n)});
}

std::string day_count_text(std::uint64_t n) {
    if (n == 1) return std::string(pick("1 giorno", "1 day"));
    return fill(pick("{} giorni", "{} days"), {std::to_string(n)});
}

std::string invalid_date_text() {
    return std::string(pick("Quella data non esiste: controlla giorno e mese.", "That date doesn't exist: check the day and month."));
}

std::uint64_t count_working_days(const Date& from, const Date& to) {
    std::uint64_t count = 0;
    std::optional<Date> d = from;
    // add_days gives none when there is no next day, so a span that ends on the last representable
    // date stops too.
    while (d && *d <= to) {
        if (is_working_day(*d)) ++count;
        d = add_days(*d, 1);
    }
    return count;
}

std::optional<std::string> date_calculation(WordList words, const Date& today) {
    if (!is_representable(today)) return std::nullopt;
    const Flags flags = read_flags(words);
    // Its "days" asks no count: "3 days before christmas" is a date, and its
    // "before" no "until".
    if (flags.count && !has_anchored_offset(words)) {
        if (auto r = until(words, today, flags)) return r;
        if (auto r = since(words, today)) return r;
    }
    // A reply holding none is passed on as it is. That way "what day is 3 days after lunch" ends
    // here and isn't handed to the later forms.
    if (auto r = offsets(words, today, flags)) return *r;
    if (flags.count) {
        if (auto r = between(words, today, flags)) return r;
    }
    // The loosest form, content with one date anywhere, so it comes last. Tried earlier, it would
    // answer "what day is 3 days before christmas" with the weekday of Christmas itself.
    if (flags.date) return which_day(words, today);
    return std::nullopt;
}

}  // namespace norvik::chat
