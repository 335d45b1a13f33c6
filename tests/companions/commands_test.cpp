// The reminders, notes, spending and calendar commands over a real archive;
// the calendar read back by an independent iCalendar parser.
#include <sys/stat.h>

#include "archive_fixture.h"
#include "companions/reminders/companion_commands.h"
#include "core/demo_root.h"
#include "support/log_capture.h"
#include <cstdio>

namespace norvik::companions {
namespace {

using namespace std::chrono;
using test::CompanionArchive;

// Adds nothing to the archive fixture; the name gives these tests a suite of their own. Each test
// runs a command to its end with run and compares the JSON value or the Italian error text that
// comes back.
class Commands : public CompanionArchive {};

TEST_F(Commands, RemindersAddedListedAndDeleted) {
    struct Case {
        // The date is checked before the text: 30 February with an empty text reports the date.
        // Month and day need two digits.
        std::string date;
        // Surrounding blanks are dropped, and a time made only of blanks counts as none, which
        // gives an all-day reminder.
        std::optional<std::string> time;
        std::string text;
        std::optional<std::string> error;
    } cases[] = {
        {"2026-03-09", " 09:30 ", " Luce ", std::nullopt},
        {"2026-03-09", "  ", "Tutto il giorno", std::nullopt},
        {"2026-02-30", std::nullopt, "", "La data non è valida."},
        {"2026-3-09", std::nullopt, "x", "La data non è valida."},
        {"2026-03-10", "9:30", "x", "L'ora non è valida."},
        {"2026-03-10", "24:00", "x", "L'ora non è valida."},
        {"2026-03-10", std::nullopt, "   ", "Il testo deve avere da 1 a 300 caratteri."},
        {"2026-03-10", std::nullopt, std::string(301, 'x'), "Il testo deve avere da 1 a 300 caratteri."},
        {"2026-03-10", std::nullopt, [] {
             // 300 characters but 1200 bytes: accepted, because the limit counts characters.
             std::string s;
             for (int i = 0; i < 300; ++i) s += "😀";
             return s;
         }(), std::nullopt},
    };
    for (const auto& c : cases) {
        const auto r = run(add_reminder(env, c.date, c.time, c.text));
        if (c.error) {
            ASSERT_FALSE(r) << c.text;
            EXPECT_EQ(r.error(), *c.error);
        } else {
            EXPECT_TRUE(r && r->is_number_integer()) << c.text;
        }
    }
    const auto lists = run(list_reminders(env));
    ASSERT_TRUE(lists);
    EXPECT_EQ((*lists)["db_available"], true);
    const auto& up = (*lists)["upcoming"];
    // The three accepted rows; the refused ones left nothing behind.
    ASSERT_EQ(up.size(), 3u);
    // Added second but listed first: on one day an all-day reminder comes before a timed one.
    EXPECT_EQ(up[0]["text"], "Tutto il giorno");
    EXPECT_TRUE(up[0]["due_time"].is_null());
    EXPECT_EQ(up[1]["due_time"], "09:30");
    EXPECT_EQ(up[1]["text"], "Luce");
    EXPECT_EQ(up[1]["origin"], "manual");
    const auto id = up[1]["id"].get<std::int64_t>();
    EXPECT_TRUE(run(delete_reminder(env, id)));
    EXPECT_TRUE(run(delete_reminder(env, id))) << "a second delete answers null too";
    // An id that never existed is treated like one already deleted, so a caller with an old list
    // gets no error.
    EXPECT_TRUE(run(delete_reminder(env, 999)));
    EXPECT_EQ((*run(list_reminders(env)))["upcoming"].size(), 2u);
}

TEST_F(Commands, NotesAndSpending) {
    const auto id = run(add_note(env, "  codice 7093  "));
    ASSERT_TRUE(id);
    // Tabs and line feeds are trimmed like spaces, so nothing is left of this note.
    EXPECT_EQ(run(add_note(env, " \t\n ")).error(), "La nota deve avere da 1 a 1000 caratteri.");
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(run(add_note(env, "nota " + std::to_string(i))));
    const auto notes = run(list_notes(env, 3));
    ASSERT_TRUE(notes);
    ASSERT_EQ(notes->size(), 3u);
    // The newest note comes first, and the limit of 3 drops the oldest ones.
    EXPECT_EQ((*notes)[0]["text"], "nota 3");
    // A limit of 0 is raised to 1.
    EXPECT_EQ((*run(list_notes(env, 0))).size(), 1u);
    ASSERT_TRUE(run(delete_note(env, id->get<std::int64_t>())));
    // Five notes were added and one deleted; a limit above the number of notes is no error.
    EXPECT_EQ((*run(list_notes(env, 500))).size(), 4u);
    EXPECT_EQ(*run(list_amounts(env, 100)), nlohmann::json::array());
}

TEST_F(Commands, ArchiveOffAnswersWithoutLogging) {
    // Without a store the lists still answer with empty values, so a caller can show them as
    // usual, while adding, deleting and exporting are refused.
    env->store.reset();
    const std::string off = "Il mio archivio non è disponibile: storico, annulla e scadenze sono spenti.";
    EXPECT_EQ(*run(list_reminders(env)),
              (nlohmann::json{{"upcoming", nlohmann::json::array()}, {"recent", nlohmann::json::array()},
                              {"db_available", false}}));
    EXPECT_EQ(*run(list_notes(env, 10)), nlohmann::json::array());
    EXPECT_EQ(*run(list_amounts(env, 10)), nlohmann::json::array());
    // The archive is checked before the arguments: the bad date and the empty text are not
    // reported.
    EXPECT_EQ(run(add_reminder(env, "bad", std::nullopt, "")).error(), off);
    EXPECT_EQ(run(add_note(env, "")).error(), off);
    EXPECT_EQ(run(delete_note(env, 1)).error(), off);
    EXPECT_EQ(run(delete_reminder(env, 1)).error(), off);
    EXPECT_EQ(run(export_reminders_ics(env)).error(), off);
}

// Reads the file with the system python3 and Debian's icalendar module and
// prints one line per event.
std::string parse_with_icalendar(const std::filesystem::path& file) {
    // A missing end is printed as "-" and line feeds in a summary as "|", which keeps each event
    // on one line. An event without an alarm makes the script fail, and with it the exit check
    // below.
    const std::string script =
        "import sys, icalendar\n"
        "cal = icalendar.Calendar.from_ical(open(sys.argv[1], 'rb').read())\n"
        "for e in cal.walk('VEVENT'):\n"
        "    end = e.get('DTEND')\n"
        "    a = e.walk('VALARM')[0]\n"
        "    print(e['UID'], e['DTSTART'].dt, end.dt if end else '-', str(e['SUMMARY']).replace('\\n', '|'),\n"
        "          str(e.get('DESCRIPTION', '-')), a['TRIGGER'].to_ical().decode(), sep=' ; ')\n";
    // Written beside the export folder, not into it, so the script does not mix with the exported
    // files.
    const auto script_file = file.parent_path().parent_path() / "read_ics.py";
    test::write_file(script_file, script);
    // Python's error output is joined to the normal output, so a failed run shows its traceback in
    // the test message.
    const std::string command = "/usr/bin/python3 '" + script_file.string() + "' '" + file.string() + "' 2>&1";
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return "popen failed";
    char buf[4096];
    // Appends exactly the bytes read, since the buffer has no terminating zero; a read of 0 ends
    // the loop.
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) output.append(buf, n);
    EXPECT_EQ(::pclose(pipe), 0) << output;
    return output;
}

TEST_F(Commands, CalendarReadBackByAnIndependentParser) {
    std::filesystem::create_directories(*desktop);
    set_now(year_month_day{2026y, March, 9d}, 9, 0);
    // Comma, semicolon and backslash have to be escaped in iCalendar text; the parser must give
    // them back unchanged.
    ASSERT_TRUE(run(add_reminder(env, "2026-03-09", "09:30", "Luce, gas; acqua \\ fine")));
    // The CR LF pair comes back as a single line break and the tab survives, while the vertical
    // tab is dropped.
    ASSERT_TRUE(run(add_reminder(env, "2026-12-31", std::nullopt, "Fine\r\nanno\ttab\x0b" "v 😀")));
    // The last day with a four-digit year, so no following day can be written as its end. The 200
    // letters force the line to be folded.
    ASSERT_TRUE(run(add_reminder(env, "9999-12-31", std::nullopt, std::string(200, 'z'))));
    // A past date can be added; it is the export that leaves it out.
    ASSERT_TRUE(run(add_reminder(env, "2026-03-08", std::nullopt, "ieri")));
    // The plain name and _2 are taken, so the export has to use _3 and leave the old files alone.
    test::write_file(*desktop / "norvik-scadenze.ics", "vecchio");
    test::write_file(*desktop / "norvik-scadenze_2.ics", "vecchio 2");

    const auto path = run(export_reminders_ics(env));
    ASSERT_TRUE(path) << path.error();
    const std::filesystem::path file = path->get<std::string>();
    EXPECT_EQ(file, *desktop / "norvik-scadenze_3.ics");
    EXPECT_EQ(test::read_file(*desktop / "norvik-scadenze.ics"), "vecchio");
    const std::string bytes = test::read_file(file);
    EXPECT_TRUE(bytes.ends_with("END:VCALENDAR\r\n"));
    std::size_t at = 0;
    while ((at = bytes.find('\n', at)) != std::string::npos) {
        ASSERT_EQ(bytes[at - 1], '\r') << "a line feed without a carriage return at " << at;
        ++at;
    }
    // iCalendar limits a line to 75 octets without its line break. The lengths here are bytes, so
    // the four-byte emoji counts as four.
    for (std::size_t start = 0, end; (end = bytes.find("\r\n", start)) != std::string::npos; start = end + 2) {
        EXPECT_LE(end - start, 75u);
    }
    const auto events = parse_with_icalendar(file);
    // The UID is made of the reminder's id and date, so exporting it again gives the same one. A
    // timed event has no end and an alarm 30 minutes before.
    EXPECT_NE(events.find("norvik-1-20260309@norvik ; 2026-03-09 09:30:00 ; - ; Luce, gas; acqua \\ fine ; - ; -PT30M"),
              std::string::npos) << events;
    // The end of an all-day event is exclusive, so 31 December ends on 1 January. Its alarm comes
    // one day before.
    EXPECT_NE(events.find("norvik-2-20261231@norvik ; 2026-12-31 ; 2027-01-01 ; Fine|anno\ttabv 😀 ; - ; -P1D"),
              std::string::npos) << events;
    EXPECT_NE(events.find("norvik-3-99991231@norvik ; 9999-12-31 ; - ; " + std::string(200, 'z')), std::string::npos)
        << events;
    EXPECT_EQ(events.find("ieri"), std::string::npos) << "reminders before today are not exported";

    // A second export: same UIDs, the next free name.
    const auto again = run(export_reminders_ics(env));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->get<std::string>(), (*desktop / "norvik-scadenze_4.ics").string());
}

TEST_F(Commands, CalendarRefusalsLeaveNoFile) {
    set_now(year_month_day{2026y, March, 9d}, 9, 0);
    // The Desktop folder has not been created yet, but the empty list is reported first.
    EXPECT_EQ(run(export_reminders_ics(env)).error(), "Non ci sono scadenze da esportare.");
    ASSERT_TRUE(run(add_reminder(env, "2026-03-10", std::nullopt, "domani")));
    EXPECT_EQ(run(export_reminders_ics(env)).error(), "Desktop non trovato: imposta una cartella di destinazione.");
    // No Desktop path at all gives the same message as a path that does not exist.
    desktop.reset();
    EXPECT_EQ(run(export_reminders_ics(env)).error(), "Desktop non trovato: imposta una cartella di destinazione.");

    desktop = dir.path() / "Sola lettura";
    std::filesystem::create_directories(*desktop);
    ::chmod(desktop->c_str(), 0555);
    // Root may write despite the permission bits, so this refusal can only be provoked as another
    // user.
    if (::geteuid() != 0) {
        // The user gets a general sentence, while the log names the export that failed.
        test::LogCapture log({"norvik_lib::commands"});
        EXPECT_EQ(run(export_reminders_ics(env)).error(), "Non riesco a scrivere il file del calendario.");
        EXPECT_TRUE(log.contains("esportazione delle scadenze"));
    }
    ::chmod(desktop->c_str(), 0755);
    // Every name taken.
    test::write_file(*desktop / "norvik-scadenze.ics", "x");
    // The plain name and _2 to _999 make 999 files. The export stops there instead of trying
    // _1000.
    for (int n = 2; n <= 999; ++n) test::write_file(*desktop / ("norvik-scadenze_" + std::to_string(n) + ".ics"), "x");
    EXPECT_EQ(run(export_reminders_ics(env)).error(), "Non riesco a scrivere il file del calendario.");
    std::size_t files = 0;
    for (const auto& e : std::filesystem::directory_iterator(*desktop)) files += e.is_regular_file();
    // Also shows that the failed exports left no partial file behind.
    EXPECT_EQ(files, 999u);
    // The portable root takes the place of the Desktop.
    env->portable_root = dir.path() / "chiavetta";
    std::filesystem::create_directories(*env->portable_root);
    // Succeeds with the plain name although each name on the Desktop is still taken, so the
    // Desktop is not consulted.
    const auto portable = run(export_reminders_ics(env));
    ASSERT_TRUE(portable);
    EXPECT_EQ(portable->get<std::string>(), (*env->portable_root / "norvik-scadenze.ics").string());
}

}  // namespace
}  // namespace norvik::companions
