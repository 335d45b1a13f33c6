/*
 * Turns a typed reminder message into a text, a date and an optional time, or into an error or
 * NotUnderstood. The message loses its lead-in and trigger phrase and is split into words. A
 * reader then refuses recurring requests, scans the words from left to right and marks those that
 * belong to a date or time phrase as consumed. The last day and the last time found win, and only
 * after the scan are they settled against each other and the current moment. Words nobody consumed
 * form the reminder text. The functions at the end parse single clock times, tidy texts and phrase
 * the answer shown in the chat.
 */
#include "chat/intent/reminder_request.h"

#include <algorithm>
#include <charconv>
#include <vector>

#include <fmt/format.h>

#include "chat/intent/date_words.h"
#include "chat/intent/message_text.h"
#include "core/ascii_text.h"
#include "core/language.h"
#include "core/unicode_text.h"

namespace norvik::chat {
namespace {

namespace chr = std::chrono;


// The empty string counts as no number, so the empty middle part of "3//4" is refused too.
bool all_ascii_digits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Decimal digits with one leading "+" allowed, into a bounded unsigned value.
std::optional<std::uint32_t> read_unsigned(std::string_view s) {
    // Only one sign is dropped: "++5" still starts with "+" afterwards and fails the digit test.
    if (s.starts_with('+')) s.remove_prefix(1);
    if (!all_ascii_digits(s)) return std::nullopt;
    std::uint32_t v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // from_chars reports a value above the 32-bit range as an error, so an overlong number yields
    // none instead of a wrapped value.
    if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
    return v;
}

// The normalised form of one typed word: ends trimmed of everything that is
// neither a letter, a digit nor an apostrophe, then leading apostrophes dropped.
std::string normalise_word(std::string_view typed) {
    const std::string normal = normalize_for_intent(typed);
    const auto keep = [](char32_t cp) { return cp == U'\'' || is_unicode_alnum(cp); };
    // The span starts out inverted, so a word without a single kept character ends with begin past
    // end and gives the empty string.
    std::size_t begin = normal.size();
    std::size_t end = 0;
    std::size_t i = 0;
    while (i < normal.size()) {
        const std::size_t at = i;
        if (keep(next_char(normal, i))) {
            begin = std::min(begin, at);
            // next_char has moved i behind the character it read, so the span ends after the whole
            // character even when that takes several bytes. In "(9:30)," the kept span is "9:30",
            // as separators between kept characters survive.
            end = i;
        }
    }
    if (begin >= end) return {};
    std::string_view w = std::string_view(normal).substr(begin, end - begin);
    while (w.starts_with('\'')) w.remove_prefix(1);
    return std::string(w);
}

// Tells a quantity from a slash date: in "1/2 kg" the unit after the fraction keeps it in the
// reminder text.
bool is_unit_of_measure(std::string_view w) {
    return is_one_of(w, {"g", "l", "m", "kg", "gr", "hg", "lt", "ml", "cl", "cm", "mm", "km", "pz", "etto", "etti",
                       "litro", "litri", "pezzi", "tazza", "cucchiaio"});
}

// A day of the month 1..31 written as a number word.
std::optional<unsigned> day_of_month(std::string_view w) {
    // The range is checked here, but not whether the month has that day; make_date decides that
    // later.
    const auto n = number_word(w);
    if (!n || *n < 1 || *n > 31) return std::nullopt;
    return *n;
}

// Ends the scan at once with the outcome it carries. The readers return or set an optional Stop,
// where none means that reading goes on.
struct Stop {
    ReminderOutcome outcome;
};

// Reads one message and is good for one run(), since scanning fills the members that complete()
// then settles. The three word vectors share one index: words_[i] is the normalised typed_[i], and
// consumed_[i] tells whether a phrase used it. Words that normalise to nothing keep their place so
// that the indexes stay aligned.
class ReminderReader {
public:
    // The loop has to read typed_, as the parameter has been moved from by then.
    ReminderReader(std::vector<std::string> typed, const LocalDateTime& now) : typed_(std::move(typed)), now_(now) {
        for (const auto& t : typed_) words_.push_back(normalise_word(t));
        consumed_.assign(words_.size(), false);
    }

    // Recurrence is tested before the scan, otherwise "ogni" before a weekday would pass as a
    // single reminder on the next such day.
    ReminderOutcome run() {
        if (is_recurring()) return IntentError::recurring();
        if (auto stop = scan()) return std::move(stop->outcome);
        return complete();
    }

private:
    // A reading time kept in minutes so the part-of-day moves can work on it.
    struct Clock {
        int minutes = 0;
        bool read = false;  // read from the words, not computed from an offset
    };

    // Past the end this gives the empty string, so the readers can look several words ahead
    // without checking bounds. An index below zero would wrap, so looking back needs its own
    // check.
    std::string_view w(std::size_t i) const { return i < words_.size() ? std::string_view(words_[i]) : ""; }
    WordList list() const { return WordList(words_); }
    Date today() const { return now_.date; }
    // None when the calendar type cannot hold the resulting day; register_phrase would store that
    // none as the date.
    std::optional<Date> today_plus(std::int64_t n) const { return add_days(now_.date, n); }

    // Finds a request to repeat anywhere in the message, the reminder's own text included. "ogni"
    // or "every" counts only with a period word right behind it or behind one number, so "every
    // document" is no recurrence.
    bool is_recurring() const {
        for (std::size_t i = 0; i < words_.size(); ++i) {
            const std::string_view word = words_[i];
            if (is_one_of(word, {"ogni", "each", "every"}) &&
                (is_period_word(w(i + 1)) || (number_word(w(i + 1)) && is_period_word(w(i + 2))))) {
                return true;
            }
            if (is_one_of(word, {"daily", "weekly", "yearly", "monthly", "annually", "everyday", "mensilmente",
                               "annualmente", "quotidianamente", "settimanalmente"})) {
                return true;
            }
            if ((word == "tutti" || word == "tutte") && is_one_of(w(i + 1), {"gli", "le", "i"}) && is_period_word(w(i + 2))) {
                return true;
            }
            // English plurals such as "mondays": seven letters is the shortest such plural, and
            // the rest without the "s" must be a weekday.
            if (word.size() >= 7 && word.ends_with('s') && weekday_word(word.substr(0, word.size() - 1))) return true;
        }
        return false;
    }

    // Consumes a phrase [s, e) that produces the day `d` (the current date for
    // phrases of a time or a part of the day).
    std::optional<Stop> register_phrase(std::size_t s, std::size_t e, std::optional<Date> d) {
        // Looks back for "before" or "prima di", which turns the day into a limit that complete()
        // moves back by one day. An already consumed word belongs to an earlier phrase and is left
        // alone.
        if (s > 0) {
            std::optional<std::size_t> before_start;
            if (w(s - 1) == "before") {
                before_start = s - 1;
            } else if (s >= 2 && w(s - 2) == "prima" && is_one_of(w(s - 1), {"del", "della", "di"})) {
                before_start = s - 2;
            }
            if (before_start && !consumed_[*before_start]) {
                // A limit needs a day of its own. Time phrases hand in date_ unchanged, so "before
                // noon" ends here as NotUnderstood instead of being stored as noon itself.
                if (!d || d == date_) return Stop{NotUnderstood{}};
                before_ = true;
                for (std::size_t k = *before_start; k < s; ++k) consumed_[k] = true;
            }
        }
        // One small word in front goes with the phrase, so "chiamare Anna per domani" leaves
        // "chiamare Anna" and not "chiamare Anna per".
        if (s > 0 && !consumed_[s - 1] &&
            is_one_of(w(s - 1), {"a", "il", "di", "on", "by", "at", "per", "for", "the", "next", "this", "entro", "until",
                               "questo", "questa"})) {
            consumed_[s - 1] = true;
        }
        for (std::size_t k = s; k < e && k < consumed_.size(); ++k) consumed_[k] = true;
        // A later day phrase replaces an earlier one, while a time phrase writes back the day that
        // was already there.
        date_ = d;
        return std::nullopt;
    }

    // Passing date_ along keeps the day found so far, so "domani alle 9" holds both. With no day
    // yet, date_ stays empty and complete() picks today or tomorrow.
    std::optional<Stop> set_time_phrase(std::size_t s, std::size_t e, int minutes, bool read) {
        clock_ = Clock{minutes, read};
        return register_phrase(s, e, date_);
    }

    // An offset after "in", "tra" or "fra" at position i; the position after it, or none.
    std::optional<std::size_t> read_offset(std::size_t i, std::optional<Stop>& stop) {
        // When no amount and unit follow, none is returned before any member changes, and scan()
        // tries the general readers on the same word.
        const std::string_view a = w(i + 1), b = w(i + 2), c = w(i + 3);
        std::optional<std::int64_t> minutes;
        std::optional<std::int64_t> days;
        std::size_t end = i;
        bool half_suffix = false;
        if (a == "half" && b == "an" && c == "hour") {
            minutes = 30, end = i + 4;
        } else if ((a == "a" || a == "an") && b == "hour") {
            minutes = 60, end = i + 3, half_suffix = true;
        } else if (a == "a" && b == "week") {
            days = 7, end = i + 3;
        } else if (a == "a" && b == "day") {
            days = 1, end = i + 3;
        } else if (a == "mezz'ora") {
            minutes = 30, end = i + 2;
        } else if (a == "un'ora") {
            minutes = 60, end = i + 2, half_suffix = true;
        } else if (const auto n = number_word(a)) {
            end = i + 3;
            if (is_one_of(b, {"min", "mins", "minuto", "minuti", "minute", "minutes"})) {
                // The "and a half" ending adds half an hour, so it is allowed only once the amount
                // has reached a full hour.
                minutes = *n, half_suffix = *n >= 60;
            } else if (is_one_of(b, {"hr", "hrs", "ora", "ore", "hour", "hours"})) {
                minutes = std::int64_t{*n} * 60, half_suffix = *n >= 1;
            } else if (is_one_of(b, {"day", "days", "giorno", "giorni"})) {
                days = *n;
            } else if (is_one_of(b, {"week", "weeks", "settimana", "settimane"})) {
                days = std::int64_t{*n} * 7;
            } else {
                return std::nullopt;
            }
        } else {
            return std::nullopt;
        }
        // "tra 2 ore e mezza" gives 2 * 60 = 120 minutes, then 30 more, so 150, and the two extra
        // words are consumed with the phrase.
        if (minutes && half_suffix) {
            if (w(end) == "e" && (w(end + 1) == "mezza" || w(end + 1) == "mezzo")) {
                *minutes += 30, end += 2;
            } else if (w(end) == "and" && w(end + 1) == "a" && w(end + 2) == "half") {
                *minutes += 30, end += 3;
            }
        }
        // An offset in days sets only the day and leaves clock_ alone, so "tra 3 giorni alle 9"
        // can still take its time from the second phrase.
        if (days) {
            const auto d = today_plus(*days);
            if (!d) {
                stop = Stop{NotUnderstood{}};
                return end;
            }
            stop = register_phrase(i, end, d);
            return end;
        }
        // The moment now plus the minutes, seconds dropped.
        const auto moment = now_.since_midnight + chr::minutes(*minutes);
        // The offset may cross midnight: 23:30 plus 60 minutes is 24 h 30 min, which floors to one
        // day and leaves 0:30 on the next date.
        const auto day_offset = chr::floor<chr::days>(moment);
        const auto d = add_days(today(), day_offset.count());
        if (!d) {
            stop = Stop{NotUnderstood{}};
            return end;
        }
        const auto in_day = chr::floor<chr::minutes>(moment - day_offset);
        // Marked as not read, because the time is already exact. At 0:50, "tra 30 minuti" means
        // 1:20, and complete() would otherwise move it to 13:20.
        clock_ = Clock{static_cast<int>(in_day.count()), false};
        stop = register_phrase(i, end, d);
        return end;
    }

    // A clock time after the cue at position i, starting at j; the position after it, or none.
    std::optional<std::size_t> read_clock(std::size_t i, std::size_t j, std::optional<Stop>& stop) {
        // Skips the article of "a quarter past"; i still points at the cue, so the article is
        // consumed with the rest.
        if (w(j) == "a" && w(j + 1) == "quarter") ++j;
        bool fraction = false;
        std::uint32_t minute = 0;
        int subtract = 0;
        if (w(j) == "half" && w(j + 1) == "past") {
            fraction = true, minute = 30, j += 2;
        } else if (w(j) == "quarter" && w(j + 1) == "past") {
            fraction = true, minute = 15, j += 2;
        } else if (w(j) == "quarter" && w(j + 1) == "to") {
            // "quarter to 5" is kept as 5:00 with 15 minutes to take off later, see complete().
            fraction = true, minute = 0, subtract = 15, j += 2;
        }
        std::string_view h = w(j);
        std::optional<bool> pm;
        // A marker glued to the number, as in "5pm". The leading digit keeps ordinary words with
        // the same ending out. The dotted forms are matched without their last dot, since
        // normalise_word trims it.
        if (h.size() > 2 && h[0] >= '0' && h[0] <= '9' && (h.ends_with("am") || h.ends_with("pm"))) {
            pm = h.ends_with("pm");
            h.remove_suffix(2);
        } else if (h.size() > 3 && h[0] >= '0' && h[0] <= '9' && (h.ends_with("a.m") || h.ends_with("p.m"))) {
            pm = h.ends_with("p.m");
            h.remove_suffix(3);
        }
        std::uint32_t hour = 0;
        const std::size_t sep = h.find_first_of(":.");
        if (sep != std::string_view::npos) {
            // "half past" needs a plain hour, so "half past 9:30" is no time.
            if (fraction) return std::nullopt;
            const auto hh = read_unsigned(h.substr(0, sep));
            const std::string_view mm_text = h.substr(sep + 1);
            // Minutes must be two characters long, so "9.5" is refused and not taken as 9:05.
            const auto mm = utf8_length(mm_text) == 2 ? read_unsigned(mm_text) : std::nullopt;
            if (!hh || !mm) return std::nullopt;
            hour = *hh;
            minute = *mm;
        } else if (const auto n = number_word(h)) {
            hour = *n;
        } else {
            return std::nullopt;
        }
        ++j;
        // Spoken fractions go with the twelve-hour clock only; "half past 13" is refused.
        if (fraction && (hour < 1 || hour > 12)) return std::nullopt;
        if (!pm && is_one_of(w(j), {"am", "a.m", "pm", "p.m"})) {
            pm = w(j).starts_with('p');
            ++j;
        }
        if (w(j) == "oclock" || w(j) == "o'clock") ++j;
        int minutes = 0;
        if (!pm) {
            if (fraction) {
                if (hour > 23 || minute > 59) return std::nullopt;
                minutes = static_cast<int>(hour * 60 + minute);
            } else {
                // The shared helper gets the position after the hour and hands back the finished
                // time and the position after the words it used.
                const auto t = finish_clock_time(list(), j, hour, minute);
                if (!t) return std::nullopt;
                minutes = t->first.hour * 60 + t->first.minute;
                j = t->second;
            }
            // Members are first written from here on, when nothing can refuse the time any more,
            // so a failed attempt leaves no trace.
            if (const auto part = part_of_day_phrase(list(), j)) {
                part_ = part->first;
                j = part->second;
            }
        } else {
            if (hour == 0 || hour > 12 || minute > 59) return std::nullopt;
            // Twelve counts as zero before the half-day is added: 12 am gives 0:00, 12 pm gives 0
            // + 12 = 12:00, and 5 pm gives 17:00.
            if (hour == 12) hour = 0;
            if (*pm) hour += 12;
            minutes = static_cast<int>(hour * 60 + minute);
            // Recording the part of the day protects the explicit half-day: without it complete()
            // would take "7 am" for a bare 7:00 and make it 19:00.
            part_ = *pm ? PartOfDay::Afternoon : PartOfDay::Morning;
        }
        subtract_ = subtract;
        stop = set_time_phrase(i, j, minutes, true);
        return j;
    }

    // The day-month rule: a day and a month, with a year when word p is one.
    std::optional<Stop> day_month(std::size_t s, std::size_t p, unsigned day, unsigned month, std::size_t& end) {
        end = p;
        // Only a four-digit word is taken as the year; any other number after the month is left
        // for the scan to read next.
        if (w(p).size() == 4 && all_ascii_digits(w(p))) {
            end = p + 1;
            const auto d = make_date(*read_unsigned(w(p)), month, day);
            if (!d) return Stop{NotUnderstood{}};
            // A year that was written out is taken at its word, so a day gone by is an error and
            // is not moved forward.
            if (*d < today()) return Stop{IntentError::past_date()};
            return register_phrase(s, end, d);
        }
        const int year = static_cast<int>(today().year());
        auto d = make_date(year, month, day);
        if (!d) return Stop{NotUnderstood{}};
        // Without a year the next such day is meant: on 14 October, "12 marzo" becomes 12 March of
        // the following year, while today's own date stays today.
        if (*d < today()) {
            d = make_date(year + 1, month, day);
            // Fails for 29 February when this year has that day but the next one does not.
            if (!d) return Stop{NotUnderstood{}};
        }
        return register_phrase(s, end, d);
    }

    // Reads "14/3" or "14/3/2030". It is called for words with a slash in them, and a part that is
    // empty or not all digits makes the whole request NotUnderstood.
    std::optional<Stop> slash_date(std::size_t i) {
        std::vector<std::uint64_t> parts;
        const std::string_view word = w(i);
        std::size_t pos = 0;
        for (;;) {
            const std::size_t slash = word.find('/', pos);
            const std::string_view part = word.substr(pos, slash == std::string_view::npos ? std::string_view::npos : slash - pos);
            if (!all_ascii_digits(part)) return Stop{NotUnderstood{}};
            // Bounded: anything past nine digits is no day, month or year anyway.
            std::uint64_t v = 0;
            for (const char c : part.substr(0, std::min<std::size_t>(part.size(), 10))) v = v * 10 + static_cast<unsigned>(c - '0');
            parts.push_back(v);
            if (slash == std::string_view::npos) break;
            pos = slash + 1;
        }
        // Two numbers in the middle of a sentence could be a fraction, so they need support: the
        // first place in the message, or a fitting word or weekday before them. Three parts are
        // accepted anywhere.
        const bool accepted = i == 0 || parts.size() == 3 ||
                              (i > 0 && is_one_of(w(i - 1), {"il", "al", "on", "by", "per", "dal", "for", "due", "entro",
                                                           "until", "giorno"})) ||
                              (parts.size() == 2 && i > 0 && weekday_word(w(i - 1)));
        if (!accepted || parts.size() < 2 || parts.size() > 3) return Stop{NotUnderstood{}};
        std::uint64_t day = parts[0], month = parts[1];
        // English accepts either order, but only when one number is above 12 and so must be the
        // day: "3/14" and "14/3" are both 14 March. "3/4" could be two different days and gives
        // NotUnderstood. Otherwise the day comes first.
        if (current_language() == Language::en) {
            if (parts[0] <= 12 && parts[1] > 12) {
                month = parts[0], day = parts[1];
            } else if (!(parts[0] > 12 && parts[1] <= 12)) {
                return Stop{NotUnderstood{}};
            }
        }
        // The cap lies far above any day or month, so it cannot turn an impossible number into a
        // possible one.
        const auto clamp = [](std::uint64_t v) { return static_cast<std::int64_t>(std::min<std::uint64_t>(v, 1'000'000)); };
        if (parts.size() == 3) {
            // The written digits go along with the value, because the value alone no longer shows
            // leading zeros.
            const std::uint64_t year = year_as_written(word.substr(word.rfind('/') + 1), parts[2]);
            const auto d = make_date(clamp(year), clamp(month), clamp(day));
            if (!d) return Stop{NotUnderstood{}};
            if (*d < today()) return Stop{IntentError::past_date()};
            return register_phrase(i, i + 1, d);
        }
        const int year = static_cast<int>(today().year());
        auto d = make_date(year, clamp(month), clamp(day));
        if (!d) return Stop{NotUnderstood{}};
        // The same move to next year as in day_month().
        if (*d < today()) {
            d = make_date(year + 1, clamp(month), clamp(day));
            if (!d) return Stop{NotUnderstood{}};
        }
        return register_phrase(i, i + 1, d);
    }

    // The general readers for the word at i; the position after what they used,
    // or i + 1 when none applied.
    std::size_t general(std::size_t i, std::optional<Stop>& stop) {
        const std::string_view word = w(i);
        if (const auto wd = weekday_word(word)) {
            // Adding 7 keeps the remainder from going negative: target index 1 with today at 4
            // gives (1 - 4 + 7) % 7 = 4 days ahead. Today's own weekday gives 0 and means the one
            // a week from now.
            std::int64_t ahead = (static_cast<int>(*wd) - static_cast<int>(weekday_index(today())) + 7) % 7;
            if (ahead == 0) ahead = 7;
            std::size_t end = i + 1;
            // "prossimo" is consumed without adding a week, as the day is already the next one of
            // that name.
            if (w(end) == "prossimo" || w(end) == "prossima") ++end;
            if (const auto p = part_of_day_word(w(end))) part_ = *p, ++end;
            stop = register_phrase(i, end, today_plus(ahead));
            return end;
        }
        std::string_view bare = word;
        // An elided article stays attached in normalised words, so "l'8 marzo" arrives as "l'8"
        // and "marzo".
        if (bare.starts_with("l'")) bare.remove_prefix(2);
        if (const auto day = day_of_month(bare)) {
            if (const auto m = month_word(w(i + 1))) {
                std::size_t end = 0;
                stop = day_month(i, i + 2, *day, *m, end);
                return end;
            }
        }
        if (const auto day = day_of_month(word); day && w(i + 1) == "of") {
            if (const auto m = month_word(w(i + 2))) {
                std::size_t end = 0;
                stop = day_month(i, i + 3, *day, *m, end);
                return end;
            }
        }
        if (word == "the" && w(i + 2) == "of") {
            const auto day = day_of_month(w(i + 1));
            const auto m = month_word(w(i + 3));
            if (day && m) {
                std::size_t end = 0;
                stop = day_month(i, i + 4, *day, *m, end);
                return end;
            }
        }
        // Month first, as in "March 8". In "8 March 12" the day-first reader above has already
        // used "March", so the 12 cannot be claimed as its day.
        if (const auto month = english_month_word(word)) {
            if (const auto day = day_of_month(w(i + 1))) {
                std::size_t end = 0;
                stop = day_month(i, i + 2, *day, *month, end);
                return end;
            }
        }
        if (word.find('/') != std::string_view::npos && !is_unit_of_measure(w(i + 1))) {
            stop = slash_date(i);
            return i + 1;
        }
        // A time without a cue word needs a colon. "9.30" alone may be an amount and stays text
        // unless a word such as "alle" stands before it.
        if (word.find(':') != std::string_view::npos) {
            if (const auto t = parse_clock_time(word)) {
                stop = set_time_phrase(i, i + 1, t->hour * 60 + t->minute, true);
                return i + 1;
            }
        }
        // A bare day of the month, "il 15". When a month follows, the article is passed over here
        // and the next word starts the date; register_phrase then consumes the article from
        // behind.
        if ((word == "il" || word == "the") && !month_word(w(i + 2)) && w(i + 2) != "of") {
            if (const auto n = day_of_month(w(i + 1))) {
                const int year = static_cast<int>(today().year());
                const unsigned month = static_cast<unsigned>(today().month());
                auto d = make_date(year, month, *n);
                // A day that is past, or that this month lacks, moves to the next month, and from
                // December to January: on the 20th, "il 15" is the 15th of next month. On 31
                // January "il 30" would need 30 February, which gives NotUnderstood.
                if (!d || *d < today()) d = month == 12 ? make_date(year + 1, 1, *n) : make_date(year, month + 1, *n);
                if (!d) {
                    stop = Stop{NotUnderstood{}};
                    return i + 2;
                }
                stop = register_phrase(i, i + 2, d);
                return i + 2;
            }
        }
        return i + 1;
    }

    // Tries the cue words first and falls back to general() when none fits. A phrase moves the
    // position past all its words, so they are not read a second time.
    std::optional<Stop> scan() {
        std::size_t i = 0;
        while (i < words_.size()) {
            const std::string_view word = words_[i];
            std::optional<Stop> stop;
            std::optional<std::size_t> next;
            if (is_one_of(word, {"in", "tra", "fra"})) {
                next = read_offset(i, stop);
            } else if (is_one_of(word, {"at", "around", "ore"})) {
                next = read_clock(i, i + 1, stop);
            } else if (word == "alle") {
                next = read_clock(i, w(i + 1) == "ore" ? i + 2 : i + 1, stop);
                // "alle" without a readable time gives up at once, whereas "at" or "around" may be
                // ordinary text, as in "at home".
                if (!next) return Stop{NotUnderstood{}};
            } else if ((word == "per" || word == "verso") && w(i + 1) == "le") {
                next = read_clock(i, i + 2, stop);
            } else if (word == "day" && w(i + 1) == "after" && w(i + 2) == "tomorrow") {
                stop = register_phrase(i, i + 3, today_plus(2)), next = i + 3;
            } else if (word == "oggi" || word == "today") {
                stop = register_phrase(i, i + 1, today()), next = i + 1;
            } else if (word == "this" && part_of_day_word(w(i + 1))) {
                part_ = *part_of_day_word(w(i + 1));
                stop = register_phrase(i, i + 2, today()), next = i + 2;
            } else if (is_one_of(word, {"noon", "midday", "mezzogiorno"})) {
                stop = set_time_phrase(i, i + 1, 12 * 60, true), next = i + 1;
            } else if (is_one_of(word, {"domani", "tomorrow", "dopodomani"})) {
                std::size_t end = i + 1;
                if (const auto p = part_of_day_word(w(end))) part_ = *p, ++end;
                stop = register_phrase(i, end, today_plus(word == "dopodomani" ? 2 : 1)), next = end;
            } else if (word == "stasera" || word == "tonight") {
                part_ = PartOfDay::Evening;
                stop = register_phrase(i, i + 1, today()), next = i + 1;
            } else if (is_one_of(word, {"stamattina", "stamani", "stamane"})) {
                part_ = PartOfDay::Morning;
                stop = register_phrase(i, i + 1, today()), next = i + 1;
            } else if (word == "domattina") {
                part_ = PartOfDay::Morning;
                // Before six in the morning, "domattina" means the morning about to come, which
                // has today's date.
                stop = register_phrase(i, i + 1, before_six() ? std::optional(today()) : today_plus(1)), next = i + 1;
            } else if (word == "stanotte") {
                part_ = PartOfDay::Night;
                // Noted apart from the part of the day, because an early hour of "stanotte" can
                // fall on the next date; complete() moves it there.
                tonight_ = true;
                stop = register_phrase(i, i + 1, today()), next = i + 1;
            } else if (word == "all'una") {
                // Starts from 13:00, the usual meaning. If a part of the day follows, Morning or
                // Night takes it back to 1:00 in complete().
                const auto t = finish_clock_time(list(), i + 1, 13, 0);
                if (!t) return Stop{NotUnderstood{}};
                std::size_t end = t->second;
                if (const auto p = part_of_day_phrase(list(), end)) part_ = p->first, end = p->second;
                stop = set_time_phrase(i, end, t->first.hour * 60 + t->first.minute, true), next = end;
            }
            if (!next) next = general(i, stop);
            if (stop) return stop;
            // Moves on by at least one word whatever a reader returned, so the loop ends.
            i = std::max(*next, i + 1);
        }
        return std::nullopt;
    }

    // The hours from midnight to six still count as the night before, which changes what
    // "domattina" and "stanotte" mean.
    bool before_six() const { return now_.since_midnight < chr::hours(6); }

    // An unused word that smells of a date means part of the request was missed. Giving up is
    // preferred to storing a reminder for the wrong day, even if the word was meant as plain text.
    bool leftover_date_word() const {
        for (std::size_t i = 0; i < words_.size(); ++i) {
            if (consumed_[i]) continue;
            const std::string_view word = words_[i];
            if (is_one_of(word, {"pm", "ore", "alle", "mese", "mesi", "anno", "fine", "meno", "week", "year", "weeks",
                               "month", "today", "months", "oclock", "weekend", "o'clock", "tonight", "midnight",
                               "tomorrow", "settimana", "mezzanotte"}) ||
                month_word(word) || weekday_word(word) ||
                ((word == "half" || word == "quarter") && (w(i + 1) == "to" || w(i + 1) == "past")) ||
                (word == "at" && number_word(w(i + 1)))) {
                return true;
            }
        }
        return false;
    }

    // Joins the unconsumed words from typed_, not words_, so the user's own capitals and spelling
    // are kept.
    std::string reminder_text() const {
        std::string joined;
        for (std::size_t i = 0; i < typed_.size(); ++i) {
            if (consumed_[i]) continue;
            if (!joined.empty()) joined += ' ';
            joined += typed_[i];
        }
        std::string_view text = joined;
        // Repeats because removing a connecting word uncovers new separators: ": to call" loses ":
        // " and then "to" in the first round, the space in the second, and the third changes
        // nothing and ends the loop.
        for (;;) {
            const std::size_t before = text.size();
            while (!text.empty()) {
                std::size_t n = 0;
                const char32_t cp = next_char(text, n);
                if (!is_unicode_white_space(cp) && cp != U',' && cp != U'-' && cp != U'.' && cp != U':' && cp != U';') break;
                text.remove_prefix(n);
            }
            if (const auto c = first_phrase_prefix(text, {"di", "che", "a", "e", "devo", "dovrò", "dovro", "i need to",
                                                          "i have to", "i must", "i should", "to", "that", "about",
                                                          "and", "of", "for", "on"})) {
                text.remove_prefix(c->size());
            }
            if (text.size() == before) break;
        }
        // Drops a preposition left hanging when the phrase after it was consumed, so "call Anna
        // at" becomes "call Anna".
        for (;;) {
            const std::size_t before = text.size();
            text = trim_unicode(text);  // its start is no white space any more
            const std::size_t space = text.rfind(' ');
            const std::string_view last = space == std::string_view::npos ? text : text.substr(space + 1);
            const std::string lower = ascii_lower(last);
            if (lower == "on" || lower == "at" || lower == "by") {
                text = space == std::string_view::npos ? std::string_view{} : text.substr(0, space);
            }
            if (text.size() == before) break;
        }
        // The view points into the local string, so a copy has to be returned.
        return std::string(text);
    }

    // The steps depend on their order: the time is chosen or moved to the right half of the day,
    // then "quarter to" is taken off, and only then is the date settled, since that compares the
    // final time with now.
    ReminderOutcome complete() {
        // Past this check at least one of the day and the time is present, which the date step
        // below relies on.
        if (!date_ && !clock_) return NotUnderstood{};
        if (leftover_date_word()) return NotUnderstood{};
        if (!clock_ && part_) {
            int minutes = 0;
            switch (*part_) {
            case PartOfDay::Morning: minutes = 9 * 60; break;
            case PartOfDay::Afternoon: minutes = 15 * 60; break;
            case PartOfDay::Evening: minutes = 20 * 60; break;
            case PartOfDay::Night:
                // Already in the small hours, a night without a time could be this one or the
                // coming one, so no hour is assumed.
                if (before_six()) return NotUnderstood{};
                minutes = 22 * 60;
                break;
            }
            clock_ = Clock{minutes, false};
        } else if (clock_ && clock_->read) {
            int& m = clock_->minutes;
            const auto within = [&](int from_h, int to_h_exclusive) { return m >= from_h * 60 && m < to_h_exclusive * 60; };
            if (!part_) {
                // A bare hour from 1:00 to 7:59 is taken as afternoon or evening: "alle 5" is 300
                // + 720 = 1020 minutes, 17:00, while "alle 8" stays 8:00.
                if (within(1, 8)) m += 12 * 60;
            } else if (*part_ == PartOfDay::Morning) {
                if (within(13, 14)) m -= 12 * 60;
            } else if (*part_ == PartOfDay::Afternoon || *part_ == PartOfDay::Evening) {
                // "stasera alle 8" becomes 20:00; a time from noon on is already in the right half
                // and stays.
                if (m < 12 * 60) m += 12 * 60;
            } else if (within(8, 11)) {
                // At night, 10:00 means 22:00.
                m += 12 * 60;
            } else if (within(12, 14)) {
                // Twelve at night is midnight, so 12:00 becomes 0:00; small hours such as 2:00
                // match neither range and stay.
                m -= 12 * 60;
            }
        }
        if (clock_ && subtract_ > 0) {
            // Taken off after the half-day move, which must see the hour as spoken: "quarter to 8"
            // is 8:00, stays in the morning and gives 7:45. Subtracting first would leave 7:45,
            // which the move turns into 19:45.
            clock_->minutes -= subtract_;
            // "quarter to 12 am" would be 15 minutes before 0:00 and so belong to another date,
            // which is not worked out here.
            if (clock_->minutes < 0) return NotUnderstood{};
        }
        std::optional<TimeOfDay> time;
        if (clock_) {
            time = TimeOfDay{static_cast<std::uint8_t>(clock_->minutes / 60), static_cast<std::uint8_t>(clock_->minutes % 60)};
        }
        Date date{};
        if (before_ && date_) {
            const auto previous = add_days(*date_, -1);
            // "before Friday" becomes Thursday, but the limit itself is kept when the day before
            // it is already past.
            date = previous && *previous >= today() ? *previous : *date_;
        } else if (!date_) {
            // A time without a day is the next time the clock shows it: at 10:00, "alle 11" is
            // today and "alle 9" tomorrow. A time equal to now also goes to tomorrow.
            if (chr::nanoseconds(time->since_midnight()) > now_.since_midnight) {
                date = today();
            } else if (const auto tomorrow = today_plus(1)) {
                date = *tomorrow;
            } else {
                return NotUnderstood{};
            }
        } else {
            date = *date_;
            // At 22:00, "stanotte alle 2" lies on tomorrow's date, so one day is added. At 1:00 in
            // the morning it is still today's date.
            if (time && tonight_ && !before_six() && time->hour < 6) {
                const auto next = add_days(date, 1);
                if (!next) return NotUnderstood{};
                date = *next;
            }
        }
        auto text = finish_reminder_text(reminder_text());
        // A request with a date but no words left over ends here with the error for having nothing
        // to do.
        if (!text) return text.error();
        // The last check against now; when no candidate is kept, the moment is reported as past.
        auto kept = keep_future_candidate({std::move(*text), date, time}, now_);
        if (!kept) return IntentError::past_date();
        return ReminderRequest{std::move(kept->text), kept->time, kept->date};
    }

    std::vector<std::string> typed_;
    std::vector<std::string> words_;
    std::vector<bool> consumed_;
    LocalDateTime now_;
    // Empty until a day is named; a time alone leaves it empty.
    std::optional<Date> date_;
    std::optional<Clock> clock_;
    // Set by words such as "stasera" or by an am/pm marker. It supplies a default hour when no
    // time was given and otherwise chooses the half of the day.
    std::optional<PartOfDay> part_;
    // Minutes still to take off for "quarter to"; zero for other clock readings.
    int subtract_ = 0;
    bool before_ = false;
    bool tonight_ = false;
};

}  // namespace

// A longer phrase has to stand before its own beginning: "remind me" comes before "remind", or
// "me" would stay at the front of the text. The array size must follow the list, as missing
// entries would become empty phrases.
const std::array<std::string_view, 29> kReminderPhrases = {{
    "ricordamelo", "ricordami", "ricordati", "ricorda di", "ricorda a me", "mi ricordi", "mi ricorderesti",
    "promemoria", "un promemoria", "metti un promemoria", "mettimi un promemoria", "imposta un promemoria",
    "crea un promemoria", "aggiungi un promemoria", "fammi ricordare", "avvisami", "avvertimi", "remind me",
    "remind", "set a reminder", "set reminder", "add a reminder", "create a reminder", "make a reminder",
    "a reminder", "reminder", "alert me", "don't let me forget", "dont let me forget"}};

ReminderOutcome parse_reminder_request(std::string_view message, const LocalDateTime& now) {
    std::string_view rest = strip_lead_in(trim_unicode(message));
    // The trigger is optional; without one the whole message is read for dates and text.
    if (const auto trigger = first_phrase_prefix(rest, kReminderPhrases)) rest.remove_prefix(trigger->size());
    std::vector<std::string> typed;
    for (const auto piece : split_unicode_white_space(rest)) typed.emplace_back(piece);
    return ReminderReader(std::move(typed), now).run();
}

std::optional<TimeOfDay> parse_clock_time(std::string_view text) {
    text = trim_unicode(text);
    // The split is at the first separator, so "9:30:15" leaves "30:15" as minutes, which is not
    // two characters long and is refused.
    const std::size_t sep = text.find_first_of(":.");
    if (sep == std::string_view::npos) return std::nullopt;
    const auto hour = read_unsigned(text.substr(0, sep));
    const std::string_view minute_text = text.substr(sep + 1);
    const auto minute = utf8_length(minute_text) == 2 ? read_unsigned(minute_text) : std::nullopt;
    if (!hour || !minute || *hour > 23 || *minute > 59) return std::nullopt;
    return TimeOfDay{static_cast<std::uint8_t>(*hour), static_cast<std::uint8_t>(*minute)};
}

std::expected<std::string, IntentError> finish_reminder_text(std::string_view text) {
    text = trim_unicode(text);
    while (!text.empty() && std::string_view(",.!:;").find(text.back()) != std::string_view::npos) text.remove_suffix(1);
    // Removing the punctuation can uncover a space, as in "call Anna .", so the ends are trimmed
    // again.
    text = trim_unicode(text);
    // Tested after the trimming, so a text of nothing but punctuation counts as empty too.
    if (text.empty()) return std::unexpected(IntentError::nothing_to_do());
    return std::string(utf8_prefix(text, kReminderTextChars));
}

std::string reminder_when_text(const ReminderRequest& request) {
    // Without a time the date stands alone, and no hour is made up for it.
    if (!request.time) return spoken_date(request.date);
    return fmt::format("{} {} {}:{:02}", spoken_date(request.date), pick("alle", "at"), request.time->hour,
                       request.time->minute);
}

std::string reminder_confirmation(const ReminderRequest& request) {
    // The sentence below ends with its own full stop. A text cut at the length limit may end in
    // punctuation again, so it is stripped here once more.
    std::string_view text = trim_unicode(request.text);
    while (!text.empty() && std::string_view("!,.:;").find(text.back()) != std::string_view::npos) text.remove_suffix(1);
    return fmt::format("{} {} \u2014 {}.", pick("Ok:", "OK:"), reminder_when_text(request), text);
}

}  // namespace norvik::chat
