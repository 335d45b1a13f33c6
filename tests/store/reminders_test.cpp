// Reminders, the briefing's queries and the meta value.
#include <gtest/gtest.h>

#include "store/store_fixture.h"

namespace norvik::test {
namespace {

TEST_F(StoreTest, InsertReminderChecksInOrder) {
    struct Case {
        const char* date;
        std::optional<std::string> time;
        std::string text;
        const char* error;  // nullptr: accepted
    };
    // Each accented letter takes two bytes in UTF-8, so this text has 300 characters in 600 bytes.
    // It is accepted below, which shows that the limit counts characters.
    std::string accented;
    for (int i = 0; i < 300; ++i) accented += "à";
    // The date is taken as it stands, so a leading space is refused, while the time is trimmed
    // first and a blank one counts as none. The hour needs two digits: 9:05 is refused and 09:05
    // accepted. 2025 is not a leap year, so it has no 29 February.
    const std::vector<Case> cases = {
        {" 2025-03-01", std::nullopt, "testo", "La data non è valida."},
        {"2025-02-29", std::nullopt, "testo", "La data non è valida."},
        {"2025-03-01", " 9:05 ", "testo", "L'ora non è valida."},
        {"2025-03-01", "25:00", "", "L'ora non è valida."},  // the time is checked before the text
        {"2025-03-01", std::nullopt, "   ", "Il testo deve avere da 1 a 300 caratteri."},
        {"2025-03-01", std::nullopt, accented + "b", "Il testo deve avere da 1 a 300 caratteri."},
        {"2025-03-01", " 09:05 ", "  dentista  ", nullptr},
        {"2025-03-01", "   ", accented, nullptr},
    };
    for (const auto& c : cases) {
        // The view refers to the string inside the case, which outlives the call.
        std::optional<std::string_view> time;
        if (c.time) time = *c.time;
        auto id = store().insert_reminder(c.date, time, c.text, ReminderOrigin::manual);
        if (c.error) {
            ASSERT_FALSE(id) << c.date << "|" << c.text;
            EXPECT_EQ(id.error().display(), c.error);
        } else {
            EXPECT_TRUE(id) << id.error().display();
        }
    }
    // Just the two accepted cases left a row, so a refusal writes nothing.
    EXPECT_EQ(count("SELECT count(*) FROM reminders"), 2);
    EXPECT_EQ(count("SELECT count(*) FROM reminders WHERE due_time = '09:05' AND text = 'dentista'"), 1);
    EXPECT_EQ(count("SELECT count(*) FROM reminders WHERE due_time IS NULL AND told = 0"), 1);
    EXPECT_EQ(count("SELECT count(*) FROM reminders WHERE origin = 'manual'"), 2);
    // A reminder added through this call cannot claim to come from a document: the origin is
    // stored as chat. Those recorded along with a document do carry the document origin.
    ASSERT_TRUE(store().insert_reminder("2025-03-01", std::nullopt, "dal chat", ReminderOrigin::document));
    EXPECT_EQ(count("SELECT count(*) FROM reminders WHERE origin = 'chat'"), 1);
}

TEST_F(StoreTest, ReminderListsSplitAroundToday) {
    struct Seed {
        const char* date;
        std::optional<std::string_view> time;
        const char* text;
    };
    // Seen from 31 March, 1 March is 30 days back and still recent, while 28 February is 31 days
    // back and falls out.
    for (const auto& s : std::initializer_list<Seed>{{"2025-02-28", std::nullopt, "troppo vecchio"},
                                                     {"2025-03-01", std::nullopt, "primo recente"},
                                                     {"2025-03-30", "18:00", "ieri sera"},
                                                     {"2025-03-30", std::nullopt, "ieri"},
                                                     {"2025-03-31", "08:00", "oggi mattina"},
                                                     {"2025-03-31", std::nullopt, "oggi"},
                                                     {"2025-04-02", std::nullopt, "dopodomani"}}) {
        ASSERT_TRUE(store().insert_reminder(s.date, s.time, s.text, ReminderOrigin::manual));
    }
    // Dated tomorrow, this one would appear among the upcoming reminders if deleted rows were not
    // left out.
    auto removed = store().insert_reminder("2025-04-01", std::nullopt, "cancellato", ReminderOrigin::chat);
    ASSERT_TRUE(removed);
    ASSERT_TRUE(store().delete_reminder_row(*removed));

    auto lists = store().reminder_lists("2025-03-31");
    ASSERT_TRUE(lists);
    const auto texts = [](const std::vector<Reminder>& list) {
        std::vector<std::string> out;
        for (const auto& r : list) out.push_back(r.text);
        return out;
    };
    // Upcoming runs forward in time, and within a day the reminder without a time comes first.
    // Recent runs backward, so there the timed one leads. Today's 08:00 stays upcoming because the
    // split goes by date alone.
    EXPECT_EQ(texts(lists->upcoming), (std::vector<std::string>{"oggi", "oggi mattina", "dopodomani"}));
    EXPECT_EQ(texts(lists->recent), (std::vector<std::string>{"ieri sera", "ieri", "primo recente"}));
    EXPECT_EQ(lists->upcoming[1].due_time, "08:00");
    EXPECT_EQ(lists->upcoming[1].origin, ReminderOrigin::manual);

    auto bad = store().reminder_lists("31/03/2025");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().display(), "Data di oggi non valida.");
}

TEST_F(StoreTest, RemindersOfAnUndoneDocumentLeaveBothLists) {
    auto doc = make_document("a.pdf", 1);
    doc.deadlines = {{"2030-01-01", "rata"}};
    auto kept = make_document("b.pdf", 2);
    kept.deadlines = {{"2030-01-02", "bollo"}};
    const auto op = record(make_operation({doc, kept}));
    // The id is needed to undo just this document; the names differ, so the query finds a single
    // row.
    const auto a = count("SELECT id FROM documents WHERE dest_name = 'a.pdf'");
    const std::vector<std::int64_t> ids = {a};
    // With false the operation itself stands and only the listed document leaves it. Its reminder
    // must go with it, and that of b.pdf must stay.
    ASSERT_TRUE(store().mark_operation_undone(op, false, ids));
    auto lists = store().reminder_lists("2025-01-01");
    ASSERT_TRUE(lists);
    ASSERT_EQ(lists->upcoming.size(), 1u);
    EXPECT_EQ(lists->upcoming[0].text, "bollo");
    EXPECT_EQ(lists->upcoming[0].origin, ReminderOrigin::document);
    EXPECT_EQ(lists->upcoming[0].document_name, "b.pdf");
    EXPECT_TRUE(lists->recent.empty());
}

TEST_F(StoreTest, DueRemindersSkipDamagedRowsAndKeepTheRest) {
    auto doc = make_document("a.pdf", 1);
    doc.deadlines = {{"2030-01-05", "con documento"}};
    record(make_operation({doc}));
    ASSERT_TRUE(store().insert_reminder("2030-01-03", "07:30", "presto", ReminderOrigin::manual));
    ASSERT_TRUE(store().insert_reminder("2030-01-03", std::nullopt, "tutto il giorno", ReminderOrigin::manual));
    // These rows are written directly because insert_reminder refuses such values. The damaged
    // date still falls within the asked range when compared as text, since "0x" sorts after "01"
    // and before "31", so it has to be caught when the row is read.
    ASSERT_TRUE(store().lock()->exec(
        "INSERT INTO reminders(due_date, due_time, text, origin, told) VALUES "
        "('2030-01-04', '7:3', 'ora rovinata', 'manual', 9), ('2030-01-0x', NULL, 'data rovinata', 'manual', -2)"));
    StoreLogCapture log("norvik_lib::store");
    auto due = store().due_reminders("2030-01-01", "2030-01-31");
    ASSERT_TRUE(due) << due.error().display();
    // Five reminders fall in the range and the one with the unreadable date is dropped, with a
    // line in the log. The unreadable time costs only the time: that reminder is kept as one for
    // the whole day.
    ASSERT_EQ(due->size(), 4u);
    EXPECT_EQ((*due)[0].text, "tutto il giorno");
    EXPECT_EQ((*due)[1].text, "presto");
    EXPECT_EQ((*due)[1].due_time, (store_text::TimeOfDay{7, 30}));
    EXPECT_EQ((*due)[2].text, "ora rovinata");
    EXPECT_FALSE((*due)[2].due_time);
    // The stored level of 9 is brought down to 3 and does not make the row unusable.
    EXPECT_EQ((*due)[2].told, 3);
    // The last row is the one linked to a document, and it brings the document's id and folder
    // along.
    EXPECT_EQ((*due)[3].folder, "Scrivania/Fatture");
    EXPECT_TRUE((*due)[3].document_id);
    EXPECT_TRUE(log.contains("con data non valida: 2030-01-0x"));

    // Month and day need two digits, as dates are compared as text and "2030-1-31" would sort
    // wrongly.
    auto bad = store().due_reminders("2030-01-01", "2030-1-31");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().display(), "La data non è valida.");
}

TEST_F(StoreTest, ToldLevelOnlyRisesAndDeletionHappensOnce) {
    auto id = store().insert_reminder("2030-01-03", std::nullopt, "x", ReminderOrigin::manual);
    ASSERT_TRUE(id);
    // The level goes to 2 and the later 1 does not lower it. Marking an id that does not exist is
    // accepted and changes nothing.
    ASSERT_TRUE(store().mark_reminder_told(*id, 2));
    ASSERT_TRUE(store().mark_reminder_told(*id, 1));
    ASSERT_TRUE(store().mark_reminder_told(*id + 50, 3));
    EXPECT_EQ(count("SELECT told FROM reminders"), 2);
    // The first deletion answers true and the second false, because the row is only marked as
    // deleted and a marked row does not count as found.
    EXPECT_EQ(store().delete_reminder_row(*id), true);
    EXPECT_EQ(store().delete_reminder_row(*id), false);
    EXPECT_EQ(count("SELECT count(*) FROM reminders"), 1);  // the row stays
}

TEST_F(StoreTest, TidiedCountIgnoresUndoneWork) {
    const auto standing = record(make_operation({make_document("a.pdf", 1), make_document("b.pdf", 2)}));
    const auto undone = record(make_operation({make_document("c.pdf", 3)}));
    // The whole operation is undone without naming its documents, and c.pdf must still be left out
    // of the count.
    ASSERT_TRUE(store().mark_operation_undone(undone, true, {}));
    const std::vector<std::int64_t> one = {count("SELECT id FROM documents WHERE dest_name = 'b.pdf'")};
    // One of two documents is undone while its operation stands, so a.pdf is the only one left to
    // count.
    ASSERT_TRUE(store().mark_operation_undone(standing, false, one));
    // A fixed time makes the result independent of the day the test runs.
    ASSERT_TRUE(store().lock()->exec("UPDATE operations SET created_at = '2025-03-10 12:00:00'"));
    // First and last day are the same, and an operation at noon is counted, so the last day is
    // included in full.
    EXPECT_EQ(store().count_tidied_between("2025-03-10", "2025-03-10"), 1u);
    EXPECT_EQ(store().count_tidied_between("2025-03-11", "2025-03-17"), 0u);
    EXPECT_FALSE(store().count_tidied_between("2025-03-10", "ieri"));
}

TEST_F(StoreTest, MetaValueIsReplaced) {
    auto none = store().get_meta();
    // A value that has not been set yet is a success without content, which is different from a
    // failed read.
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none);
    ASSERT_TRUE(store().set_meta("2025-03-30"));
    ASSERT_TRUE(store().set_meta("2025-03-31"));
    EXPECT_EQ(*store().get_meta(), "2025-03-31");
}

}  // namespace
}  // namespace norvik::test
