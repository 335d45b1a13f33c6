// The calendar text: escaping, folding at 75 octets, the events of timed
// and whole-day reminders, CR LF after every line.
#include <gtest/gtest.h>

#include "companions/reminders/ics.h"

namespace norvik::companions {
namespace {

using namespace std::chrono;

// Checks the calendar writer from its smallest step to the whole text: escaping one value, folding
// one line, then writing three reminders as one calendar. Two helpers take the written text apart.
// physical_lines cuts at CR LF and is used to measure octets, while content_lines builds on it and
// joins folded lines again, so the event checks compare whole values wherever the folds fell. The
// last test reads the unfolded lines by position, so its offsets depend on how many lines the
// header and the earlier events have.
std::vector<std::string> physical_lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        const auto end = text.find("\r\n", start);
        EXPECT_NE(end, std::string::npos) << "a line without CR LF";
        // EXPECT_NE only records the failure. Without this break, npos + 2 would wrap round to 1
        // and the loop would never end.
        if (end == std::string::npos) break;
        out.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return out;
}

// The content lines, unfolded.
std::vector<std::string> content_lines(const std::string& text) {
    std::vector<std::string> out;
    for (const auto& l : physical_lines(text)) {
        // A leading space marks a continuation, and only that one space is dropped. The text must
        // not open with such a line, because back() needs an earlier entry.
        if (!l.empty() && l[0] == ' ') out.back() += l.substr(1);
        else out.push_back(l);
    }
    return out;
}

TEST(IcsEscape, Table) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"a,b;c\\d", "a\\,b\\;c\\\\d"},
        {"uno\r\ndue\rtre\nquattro", "uno\\ndue\\ntre\\nquattro"},
        {"tab\there", "tab\there"},
        {"v\vt\x01" "x\x7f", "v t x "},
        {"nel\xC2\x85x", "nel x"},           // U+0085 is a control character
        {"rgb: \"ok\"", "rgb: \"ok\""},      // colons and quotes stay
        {"😀 è", "😀 è"},
        {"bad\xff", "bad\xEF\xBF\xBD"},      // a stray byte becomes U+FFFD
    };
    for (const auto& c : cases) EXPECT_EQ(ics_escape_text(c.in), c.out) << c.in;
}

TEST(IcsFold, SeventyFiveOctetsNeverInsideACharacter) {
    const std::string ascii(200, 'a');
    // Continuation lines spend one of their 75 octets on the leading space, so 200 letters split
    // as 75 + 74 + 51.
    EXPECT_EQ(ics_fold_line(ascii), std::string(75, 'a') + "\r\n " + std::string(74, 'a') + "\r\n " + std::string(51, 'a'));
    // Exactly 75 octets is still within the limit, so no fold is added.
    EXPECT_EQ(ics_fold_line(std::string(75, 'a')), std::string(75, 'a'));
    // The 8 octets of "SUMMARY:" leave 67 for two-octet letters. A cut at exactly 75 would split
    // the 34th one, so the first line has to stop at 74.
    const std::string accents = "SUMMARY:" + [] {
        std::string s;
        for (int i = 0; i < 60; ++i) s += "è";
        return s;
    }();
    for (const auto& l : physical_lines(ics_fold_line(accents) + "\r\n")) {
        EXPECT_LE(l.size(), 75u);
        // The fold's own space is removed first, so that the next check sees the first octet of
        // the text. An octet of the form 10xxxxxx there would mean a character had been cut in
        // two.
        const auto body = l[0] == ' ' ? l.substr(1) : l;
        // Every physical line is whole characters.
        EXPECT_NE(static_cast<unsigned char>(body[0]) & 0xC0, 0x80u) << l;
    }
    const std::string emoji = [] {
        std::string s = "X";
        for (int i = 0; i < 40; ++i) s += "😀";
        return s;
    }();
    for (const auto& l : physical_lines(ics_fold_line(emoji) + "\r\n")) EXPECT_LE(l.size(), 75u);
}

TEST(IcsWrite, EventsOfTimedAndWholeDayReminders) {
    DueReminder timed;
    timed.id = 7;
    timed.due_date = year_month_day{2026y, March, 9d};
    timed.due_time = store_text::TimeOfDay{9, 30};
    // One text holds a comma, a semicolon, a backslash and a CR LF, so the summary and the alarm
    // description both show the escaping within a full event.
    timed.text = "Luce, gas; acqua\\ \r\nfine";
    timed.folder = "Fatture/2026";
    DueReminder whole;
    whole.id = 8;
    whole.due_date = year_month_day{2026y, December, 31d};
    whole.text = "Fine anno";
    DueReminder last;
    last.id = 9;
    last.due_date = year_month_day{9999y, December, 31d};
    last.text = "Mai";
    const auto stamp = sys_days{2026y / March / 1} + 14h + 5min + 9s;
    const std::string text = write_ics({timed, whole, last}, stamp, Language::it);

    EXPECT_TRUE(text.ends_with("END:VCALENDAR\r\n"));
    EXPECT_FALSE(text.starts_with("\xEF\xBB\xBF"));
    for (const auto& l : physical_lines(text)) EXPECT_LE(l.size(), 75u) << l;
    const auto lines = content_lines(text);
    const std::vector<std::string> head{"BEGIN:VCALENDAR",    "VERSION:2.0",    "PRODID:-//Norvik//Scadenze//IT",
                                        "CALSCALE:GREGORIAN", "METHOD:PUBLISH", "X-WR-CALNAME:Scadenze Norvik"};
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 6), head);
    const std::vector<std::string> first{
        "BEGIN:VEVENT", "UID:norvik-7-20260309@norvik", "DTSTAMP:20260301T140509Z", "DTSTART:20260309T093000",
        "DURATION:PT30M", "SUMMARY:Luce\\, gas\\; acqua\\\\ \\nfine", "DESCRIPTION:Documento in Fatture/2026",
        "TRANSP:TRANSPARENT", "BEGIN:VALARM", "ACTION:DISPLAY", "DESCRIPTION:Luce\\, gas\\; acqua\\\\ \\nfine",
        "TRIGGER:-PT30M", "END:VALARM", "END:VEVENT"};
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 6, lines.begin() + 20), first);
    const std::vector<std::string> second{"BEGIN:VEVENT", "UID:norvik-8-20261231@norvik", "DTSTAMP:20260301T140509Z",
                                          "DTSTART;VALUE=DATE:20261231", "DTEND;VALUE=DATE:20270101",
                                          "SUMMARY:Fine anno", "TRANSP:TRANSPARENT", "BEGIN:VALARM",
                                          "ACTION:DISPLAY", "DESCRIPTION:Fine anno", "TRIGGER:-P1D", "END:VALARM",
                                          "END:VEVENT"};
    // The whole-day event is one line shorter: its end date replaces the duration, and without a
    // folder it has no description of its own. The end is the day after, so 31 December 2026 ends
    // on 20270101.
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 20, lines.begin() + 33), second);
    // The last day of 9999: a date start alone, no overflowing end.
    EXPECT_EQ(lines[33 + 3], "DTSTART;VALUE=DATE:99991231");
    // The summary directly after the start shows that no end line was written.
    EXPECT_EQ(lines[33 + 4], "SUMMARY:Mai");
    EXPECT_EQ(text.find("DTEND;VALUE=DATE:1000"), std::string::npos);

    const std::string en = write_ics({whole}, stamp, Language::en);
    EXPECT_NE(en.find("X-WR-CALNAME:Norvik reminders\r\n"), std::string::npos);
    EXPECT_EQ(ics_file_name(Language::en), "norvik-reminders.ics");
}

}  // namespace
}  // namespace norvik::companions
