// Notes: added, listed, and deleted so that no copy of the text remains.
#include <gtest/gtest.h>

#include "store/store_fixture.h"

namespace norvik::test {
namespace {

namespace fs = std::filesystem;

// The accepted text is 1003 characters long as passed and exactly 1000 once the two spaces and the
// line break are trimmed.
TEST_F(StoreTest, NoteLengthIsCountedAfterTrimming) {
    const std::string thousand(1000, 'n');
    auto ok = store().insert_note("  " + thousand + "\n");
    ASSERT_TRUE(ok);
    auto notes = store().recent_notes(1);
    ASSERT_TRUE(notes);
    EXPECT_EQ(notes->front().text, thousand);
    // One character too many, and blanks that trim down to nothing: both ends of the range give
    // the same message.
    for (const std::string& bad : {thousand + "n", std::string(" \t ")}) {
        auto refused = store().insert_note(bad);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().display(), "La nota deve avere da 1 a 1000 caratteri.");
    }
    // The override holds until the end of the test, so the same refusal now reads in English.
    LanguageOverride english(Language::en);
    EXPECT_EQ(store().insert_note("").error().display(), "The note must be 1 to 1000 characters long.");
}

// Control characters never reach the archive: a NUL would cut the text
// short wherever a C string reads it; tab and line breaks stay.
TEST_F(StoreTest, NotesAndRemindersKeepNoControlCharacters) {
    using namespace std::string_literals;
    struct Case {
        std::string text, kept;
    };
    // The s suffix keeps the bytes after a NUL, which a plain literal would lose. "\x01" stands
    // apart from the word because a hex escape would swallow the following c and a as digits. Only
    // the escape byte itself goes, so "[31m" stays as ordinary text. C2 85 and C2 9F are control
    // characters in UTF-8 and are dropped, C3 A8 is a letter and stays, and C2 A0, the no-break
    // space, is trimmed at the ends.
    const Case cases[] = {
        {"a\0b"s, "ab"},
        {"riga uno\r\nriga due\tfine", "riga uno\nriga due\tfine"},
        {"\x01" "campanello\x07\x1b[31m\x7f", "campanello[31m"},
        {"caff\xC3\xA8\xC2\x85 \xC2\x9Fsi", "caff\xC3\xA8 si"},
        {"\xC2\xA0spazio\xC2\xA0", "spazio"},
    };
    for (const auto& c : cases) {
        auto id = store().insert_note(c.text);
        ASSERT_TRUE(id) << c.kept;
        EXPECT_EQ(store().recent_notes(1)->front().text, c.kept);
        // Reminders take the same inputs, and the two counts at the end check what was stored for
        // them.
        ASSERT_TRUE(store().insert_reminder("2026-01-01", std::nullopt, c.text, ReminderOrigin::manual)) << c.kept;
    }
    // Nothing is left after the cleaning, so the text is refused as empty: the length has to be
    // measured on the cleaned text.
    const std::string only_controls = "\0\x01\r\x7f\xC2\x80"s;
    EXPECT_EQ(store().insert_note(only_controls).error().display(), "La nota deve avere da 1 a 1000 caratteri.");
    EXPECT_FALSE(store().insert_reminder("2026-01-01", std::nullopt, only_controls, ReminderOrigin::manual));
    // The char() call builds a bracket set for GLOB, so the count covers reminders holding at
    // least one of these code points; 133 is the character written as C2 85 above.
    EXPECT_EQ(count("SELECT count(*) FROM reminders WHERE text GLOB '*[' || char(1, 7, 13, 27, 127, 133) || ']*'"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM reminders WHERE text = 'caff\xC3\xA8 si'"), 1);
}

TEST_F(StoreTest, RecentNotesLimitIsClamped) {
    {
        // The inner block ends the lock before the store's own methods are called. The 501 rows
        // share one timestamp and are one more than the upper limit of 500.
        auto db = store().lock();
        ASSERT_TRUE(db->exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 501) "
                             "INSERT INTO notes(text, created_at) SELECT 'nota ' || i, '2025-01-01 10:00:00' FROM n"));
    }
    auto one = store().recent_notes(0);
    ASSERT_TRUE(one);
    ASSERT_EQ(one->size(), 1u);
    EXPECT_EQ(one->front().text, "nota 501");  // same second: highest id first
    auto many = store().recent_notes(10000);
    ASSERT_TRUE(many);
    EXPECT_EQ(many->size(), 500u);
}

TEST_F(StoreTest, DeletedNoteLeavesNoTrace) {
    ASSERT_TRUE(store().insert_note("resta qui"));
    auto id = store().insert_note("parolasegretissima da dimenticare");
    ASSERT_TRUE(id);
    // The quotes inside the raw string are part of the full-text query. Finding the note first
    // gives meaning to the empty result after the deletion.
    auto found = store().search_archive(R"("parolasegretissima")", std::nullopt, std::nullopt, std::nullopt);
    ASSERT_TRUE(found);
    ASSERT_EQ(found->notes.size(), 1u);

    EXPECT_EQ(store().delete_note_row(*id), true);
    found = store().search_archive(R"("parolasegretissima")", std::nullopt, std::nullopt, std::nullopt);
    ASSERT_TRUE(found);
    EXPECT_TRUE(found->notes.empty());
    EXPECT_EQ(fs::file_size(dir_ / "norvik.db-wal"), 0u);
    // The log is empty at this point, so the main file is the place left to look. Deleting a row
    // normally leaves its bytes in the page; the connection's secure_delete setting overwrites
    // them.
    EXPECT_EQ(read_file(db_path()).find("parolasegretissima"), std::string::npos);
    // Deleting the same note again is no error: it answers false, and the other note is untouched.
    EXPECT_EQ(store().delete_note_row(*id), false);
    EXPECT_EQ(store().recent_notes(10)->size(), 1u);
}

}  // namespace
}  // namespace norvik::test
