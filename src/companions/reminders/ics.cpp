/*
 * Builds the reminders calendar as one string in memory and writes finished calendar text to a new
 * file. write_ics takes the reminders in the order given and emits one event with one alarm for
 * each. User text goes through ics_escape_text first and through ics_fold_line as part of its
 * whole line afterwards, because escaping adds octets that count towards the fold limit.
 * save_ics_file works on text that is already complete and needs the language only for the file
 * name.
 */
#include "companions/reminders/ics.h"

#include <ctime>

#include <fmt/format.h>

#include "core/unicode_text.h"
#include "platform/unique_output.h"

namespace norvik::companions {
namespace {

using std::chrono::year_month_day;

std::string ics_date(year_month_day d) {
    return fmt::format("{:04}{:02}{:02}", static_cast<int>(d.year()), static_cast<unsigned>(d.month()),
                       static_cast<unsigned>(d.day()));
}

std::string utc_stamp(std::chrono::system_clock::time_point t) {
    const std::time_t secs = std::chrono::system_clock::to_time_t(t);
    std::tm tm{};
    gmtime_r(&secs, &tm);
    // tm counts years from 1900 and months from 0, hence the two additions.
    return fmt::format("{:04}{:02}{:02}T{:02}{:02}{:02}Z", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                       tm.tm_min, tm.tm_sec);
}

// Octets of the UTF-8 sequence that starts with `lead` (a stray byte is one).
std::size_t sequence_length(unsigned char lead) {
    // C0, C1 and F5 to FF never begin a valid sequence, so they count as one octet, like
    // continuation bytes.
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    return 1;
}

}  // namespace

std::string ics_escape_text(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 8);
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t at = i;
        const char32_t c = next_char(text, i);
        if (c == '\r') {
            // CR LF is consumed as a pair, so it gives one line break and not two.
            if (i < text.size() && text[i] == '\n') ++i;
            out += "\\n";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\\' || c == ',' || c == ';') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\t') {
            out += '\t';
        } else if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
            out += ' ';
        } else if (c == 0xFFFD && !(i - at == 3 && text.substr(at, 3) == "\xEF\xBF\xBD")) {
            out += "\xEF\xBF\xBD";  // a stray byte becomes the replacement character
        } else {
            // Copies the character's original bytes, including a genuine U+FFFD that was already
            // in the text.
            out += text.substr(at, i - at);
        }
    }
    return out;
}

std::string ics_fold_line(std::string_view line) {
    std::string out;
    out.reserve(line.size() + line.size() / 70 * 3);
    std::size_t placed = 0;
    std::size_t limit = 75;
    for (std::size_t i = 0; i < line.size();) {
        // The cap keeps a sequence cut short at the end of the line from counting octets that are
        // not there.
        const std::size_t len = std::min(sequence_length(static_cast<unsigned char>(line[i])), line.size() - i);
        // 80 ASCII octets give 75, a break, then 5; a two-octet character met with 74 placed moves
        // whole to the next line.
        if (placed + len > limit) {
            out += "\r\n ";
            placed = 0;
            limit = 74;
        }
        out.append(line.substr(i, len));
        placed += len;
        i += len;
    }
    return out;
}

std::string_view ics_file_name(Language lang) {
    return lang == Language::it ? "norvik-scadenze.ics" : "norvik-reminders.ics";
}

std::string write_ics(const std::vector<DueReminder>& reminders, std::chrono::system_clock::time_point stamp,
                      Language lang) {
    const std::string s = utc_stamp(stamp);
    std::string out;
    out.reserve(256 + reminders.size() * 420);
    // Every line must go through here, as this is where folding and the CR LF ending are applied.
    auto line = [&out](std::string_view l) {
        out += ics_fold_line(l);
        out += "\r\n";
    };
    line("BEGIN:VCALENDAR");
    line("VERSION:2.0");
    line("PRODID:-//Norvik//Scadenze//IT");
    line("CALSCALE:GREGORIAN");
    line("METHOD:PUBLISH");
    line(lang == Language::it ? "X-WR-CALNAME:Scadenze Norvik" : "X-WR-CALNAME:Norvik reminders");
    for (const auto& r : reminders) {
        const std::string text = ics_escape_text(r.text);
        const std::string d = ics_date(r.due_date);
        line("BEGIN:VEVENT");
        // Built from id and date only, so exporting an unchanged reminder again repeats its UID:
        // id 7 on 9 March 2025 gives norvik-7-20250309@norvik.
        line(fmt::format("UID:norvik-{}-{}@norvik", r.id, d));
        line("DTSTAMP:" + s);
        if (r.due_time) {
            // No trailing Z, so the time is read as local wall-clock time, unlike DTSTAMP; 9:05
            // becomes T090500.
            line(fmt::format("DTSTART:{}T{:02}{:02}00", d, r.due_time->hour, r.due_time->minute));
            line("DURATION:PT30M");
        } else {
            line("DTSTART;VALUE=DATE:" + d);
            // A date start alone spans its day: the last day of year 9999
            // has no next day to end on.
            const year_month_day next{std::chrono::sys_days{r.due_date} + std::chrono::days{1}};
            // DTEND is exclusive: an event on 20250131 ends on 20250201. Year 10000 would need a
            // fifth digit and break the fixed-width date.
            if (static_cast<int>(next.year()) <= 9999) line("DTEND;VALUE=DATE:" + ics_date(next));
        }
        line("SUMMARY:" + text);
        if (r.folder && !trim_unicode(*r.folder).empty()) {
            const std::string where = (lang == Language::it ? "Documento in " : "Document in ") + *r.folder;
            // The folder is user data too, and a comma in its path must be escaped.
            line("DESCRIPTION:" + ics_escape_text(where));
        }
        line("TRANSP:TRANSPARENT");
        line("BEGIN:VALARM");
        line("ACTION:DISPLAY");
        line("DESCRIPTION:" + text);
        // Offsets count from the start: a 9:05 reminder alerts at 8:35, an all-day one a day
        // before its date begins.
        line(r.due_time ? "TRIGGER:-PT30M" : "TRIGGER:-P1D");
        line("END:VALARM");
        line("END:VEVENT");
    }
    line("END:VCALENDAR");
    return out;
}

std::expected<std::filesystem::path, IoError> save_ics_file(const std::filesystem::path& folder,
                                                            std::string_view text, Language lang) {
    return platform::unique_output_path(folder, ics_file_name(lang), [text](platform::OutputFile& file) {
        return file.write_all(text.data(), text.size());
    });
}

}  // namespace norvik::companions
