// Recording tidy-ups, reading them back and an undo's bookkeeping.
#include <gtest/gtest.h>

#include <functional>

#include "store/query_helpers.h"
#include "store/store_fixture.h"

namespace norvik::test {
namespace {

namespace fs = std::filesystem;

// Follows one operation through writing and reading, with untidy text fields on purpose. The file
// name must come back exactly as given, because it has to match the file on disk, while the
// descriptive fields lose their outer spaces.
TEST_F(StoreTest, RecordedOperationReadsBackWhole) {
    auto doc = make_document("  Bolletta luce.pdf  ", 7);
    doc.doc_date = " 2024-03-31 ";
    // Only spaces, so nothing is left after trimming and the field reads back as no value instead
    // of an empty string.
    doc.doc_type = "   ";
    doc.sender = " Enel ";
    doc.summary = "  consumi di marzo ";
    doc.keywords = " luce ";
    doc.amount_cents = 12345;
    auto op = make_operation({doc, make_document("b.pdf", 8)});
    op.kind = OperationKind::move;
    op.created_dir = 2;
    const auto id = record(op);

    auto last = store().last_operation();
    ASSERT_TRUE(last && *last);
    const Operation& o = **last;
    EXPECT_EQ(o.id, id);
    EXPECT_EQ(o.kind, OperationKind::move);
    EXPECT_EQ(o.category, Category::fatture);
    EXPECT_EQ(o.dest_dir, fs::path("/home/ada/Scrivania/Fatture"));
    EXPECT_FALSE(o.on_stick);
    EXPECT_EQ(o.created_dir, 2u);
    EXPECT_EQ(o.machine, "host\\ada");
    EXPECT_EQ(o.created_at.size(), 19u);
    ASSERT_EQ(o.documents.size(), 2u);
    // Documents come back in the order they were given, so index 0 is the one with the untidy
    // fields. Its path is built from the operation's folder and the stored name, spaces included.
    const StoredDocument& d = o.documents[0];
    EXPECT_EQ(d.dest_name, "  Bolletta luce.pdf  ");  // stored with its spaces
    EXPECT_EQ(d.path, fs::path("/home/ada/Scrivania/Fatture/  Bolletta luce.pdf  "));
    EXPECT_EQ(d.doc_date, "2024-03-31");
    EXPECT_EQ(d.doc_type, std::nullopt);
    EXPECT_EQ(d.sender, "Enel");
    EXPECT_EQ(d.summary, "consumi di marzo");
    EXPECT_EQ(d.amount_cents, 12345);
    EXPECT_EQ(d.size, 1007u);
    EXPECT_FALSE(d.other_machine);
    // The keywords are checked in the table with SQL; the stored text is the trimmed form of the
    // one given above.
    EXPECT_EQ(count("SELECT count(*) FROM documents WHERE keywords = 'luce'"), 1);
}

// Each case breaks one thing in an otherwise valid operation and expects its own message. The
// table counts at the end show that none of the eight refusals left a row.
TEST_F(StoreTest, ChecksRefuseBeforeAnythingIsWritten) {
    struct Case {
        const char* what;
        // Changes a valid operation in place. The first case leaves it alone, because there the
        // fault is in today: 2024-02-30 has the right shape but is not a real day.
        std::function<void(NewOperation&)> spoil;
        std::string today;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"today", [](NewOperation&) {}, "2024-02-30", "Data di oggi non valida."},
        {"no files", [](NewOperation& op) { op.documents.clear(); }, "2024-01-01", "Nessun file da registrare."},
        {"machine", [](NewOperation& op) { op.machine = " \t "; }, "2024-01-01", "Computer non riconosciuto."},
        {"upper-case digest", [](NewOperation& op) { op.documents[1].sha256 = std::string(64, 'A'); }, "2024-01-01",
         "Impronta SHA-256 non valida."},
        {"short digest", [](NewOperation& op) { op.documents[0].sha256 = "abc"; }, "2024-01-01",
         "Impronta SHA-256 non valida."},
        {"slash", [](NewOperation& op) { op.documents[1].dest_name = "a/b.pdf"; }, "2024-01-01",
         "Nome del file riordinato non valido."},
        {"backslash", [](NewOperation& op) { op.documents[0].dest_name = "a\\b.pdf"; }, "2024-01-01",
         "Nome del file riordinato non valido."},
        {"blank name", [](NewOperation& op) { op.documents[0].dest_name = "  "; }, "2024-01-01",
         "Nome del file riordinato non valido."},
    };
    for (const auto& c : cases) {
        // Built anew on each pass so the faults do not add up. Several cases spoil the second
        // document, which would leave the first one behind if checking and writing went on
        // document by document without a rollback.
        auto op = make_operation({make_document("a.pdf", 1), make_document("b.pdf", 2)});
        c.spoil(op);
        auto id = store().record_tidy_operation(op, c.today);
        ASSERT_FALSE(id) << c.what;
        EXPECT_EQ(id.error().kind(), StoreError::Kind::message) << c.what;
        EXPECT_EQ(id.error().display(), c.message) << c.what;
    }
    EXPECT_EQ(count("SELECT count(*) FROM operations"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM documents"), 0);

    // The override covers both the making of the error and its display, so this shows that the
    // text follows the language but not at which of the two moments it is chosen.
    LanguageOverride english(Language::en);
    auto id = store().record_tidy_operation(make_operation({}), "2024-01-01");
    EXPECT_EQ(id.error().display(), "No files to record.");
}

// With today set to 2024-06-01, seven deadlines on the first document and one on the second end as
// four reminders. The dropped ones do not make the recording fail.
TEST_F(StoreTest, DeadlinesBecomeRemindersByTheRules) {
    StoreLogCapture log("norvik_lib::store");
    auto first = make_document("a.pdf", 1);
    const std::string long_text(350, 'x');
    // What happens to each: 05-31 is before today and is dropped; the blank text is dropped; 02-30
    // is no real day and is dropped with a log line; the two entries for 06-15 are equal once
    // trimmed and become one; 06-01 is today and is kept; 07-01 is kept with its text cut. Three
    // remain.
    first.deadlines = {{"2024-05-31", "ieri"},        {"2024-06-10", "   "},
                       {"2024-02-30", "impossibile"}, {"2024-06-15", "  pagare  "},
                       {"2024-06-15", "pagare"},      {"2024-06-01", "oggi stesso"},
                       {"2024-07-01", long_text}};
    auto second = make_document("b.pdf", 2);
    // Same day and text as in the first document. Equal deadlines are merged only within one
    // document, so this one adds the fourth reminder.
    second.deadlines = {{"2024-06-15", "pagare"}};
    record(make_operation({first, second}), "2024-06-01");

    EXPECT_EQ(count("SELECT count(*) FROM reminders"), 4);
    EXPECT_EQ(count("SELECT count(*) FROM reminders WHERE text = 'pagare'"), 2);  // one per document
    EXPECT_EQ(count("SELECT count(*) FROM reminders WHERE origin = 'document' AND due_date = '2024-06-01'"), 1);
    // The text had 350 characters; it is cut to 300 and the reminder is kept.
    EXPECT_EQ(count("SELECT length(text) FROM reminders WHERE due_date = '2024-07-01'"), 300);
    // Only the impossible date is logged this way. The past one and the blank one go without this
    // message.
    EXPECT_EQ(log.count("scadenza con data non valida scartata:"), 1u);
    EXPECT_TRUE(log.contains("scadenza con data non valida scartata: 2024-02-30"));
}

// A zero or negative amount does not refuse the document: the row is written and the amount is
// left NULL.
TEST_F(StoreTest, OnlyPositiveAmountsAreStored) {
    auto zero = make_document("zero.pdf", 1);
    zero.amount_cents = 0;
    auto negative = make_document("neg.pdf", 2);
    negative.amount_cents = -500;
    record(make_operation({zero, negative}));
    EXPECT_EQ(count("SELECT count(*) FROM documents WHERE amount_cents IS NULL"), 2);
}

// Records under one portable folder, then opens the archive with another. Paths inside the folder
// are stored relative to it with a flag, so on reading they are joined to whatever folder the
// store was opened with.
TEST_F(StoreTest, PortablePathsFollowTheDriveToAnotherMountPoint) {
    const fs::path base = "/media/ada/STICK/Norvik";
    reopen(base);
    auto doc = make_document("contratto.pdf", 1);
    // The source lies inside the portable folder too. It has its own flag, source_on_stick,
    // separate from the on_stick flag of the destination.
    doc.source_path = base / "Da riordinare" / "contratto.pdf";
    auto op = make_operation({doc}, "pc-di-casa\\ada");
    op.dest_dir = base / "Riordinati" / "Lavoro";
    record(op);
    // The prefix /media/ada/STICK/Norvik is gone from the stored value; only the part below it
    // remains, with the flag set to 1.
    EXPECT_EQ(count("SELECT count(*) FROM operations WHERE dest_dir = 'Riordinati/Lavoro' AND on_stick = 1"), 1);
    EXPECT_EQ(count("SELECT count(*) FROM documents WHERE source_path = 'Da riordinare/contratto.pdf' "
                    "AND source_on_stick = 1"),
              1);

    const fs::path elsewhere = "/run/media/bob/CHIAVETTA/Norvik";
    reopen(elsewhere);
    auto last = store().last_operation();
    ASSERT_TRUE(last && *last);
    EXPECT_EQ((*last)->dest_dir, elsewhere / "Riordinati" / "Lavoro");
    EXPECT_EQ((*last)->documents[0].path, elsewhere / "Riordinati" / "Lavoro" / "contratto.pdf");
    EXPECT_EQ((*last)->documents[0].source_path, elsewhere / "Da riordinare" / "contratto.pdf");
    // On the drive it belongs to every computer.
    auto doc_read = store().document_by_id((*last)->documents[0].id, "ufficio\\bob");
    ASSERT_TRUE(doc_read && *doc_read);
    EXPECT_FALSE((*doc_read)->other_machine);
}

TEST_F(StoreTest, PathThatOnlyPassesThroughThePortableFolderStaysFull) {
    const fs::path base = "/media/ada/STICK/Norvik";
    reopen(base);
    auto op = make_operation({make_document("a.pdf", 1)});
    // Begins with the portable folder as text, but the two dots lead out of it, to
    // /media/ada/STICK/Riordinati. A plain prefix comparison would wrongly store it as relative.
    // The path is kept exactly as given, dots included.
    op.dest_dir = "/media/ada/STICK/Norvik/../Riordinati";
    record(op);
    EXPECT_EQ(count("SELECT count(*) FROM operations WHERE dest_dir = '/media/ada/STICK/Norvik/../Riordinati' "
                    "AND on_stick = 0"),
              1);
}

// The flag needs two identities that differ. The comparison is exact, so ALTRO-PC\bob counts as
// another machine than altro-pc\bob, and with no current identity nothing is marked as foreign.
TEST_F(StoreTest, OtherMachineNeedsAnIdentityToCompare) {
    const auto id = record(make_operation({make_document("a.pdf", 1)}, "altro-pc\\bob"));
    auto last = store().last_operation();
    ASSERT_TRUE(last && *last);
    const auto doc_id = (*last)->documents[0].id;
    ASSERT_EQ((*last)->id, id);
    EXPECT_TRUE((**store().document_by_id(doc_id, "host\\ada")).other_machine);
    EXPECT_FALSE((**store().document_by_id(doc_id, "altro-pc\\bob")).other_machine);
    EXPECT_TRUE((**store().document_by_id(doc_id, "ALTRO-PC\\bob")).other_machine);
    EXPECT_FALSE((**store().document_by_id(doc_id, std::nullopt)).other_machine);
    // An id that does not exist is not an error: the read succeeds and returns an empty value.
    auto missing = store().document_by_id(doc_id + 100, "host\\ada");
    ASSERT_TRUE(missing);
    EXPECT_FALSE(*missing);
}

// Undoes an operation in two steps, then the one before it. Undone rows stay in the tables with a
// mark, so the checks count marked reminders instead of missing ones.
TEST_F(StoreTest, UndoMarksRowsAndTheirReminders) {
    auto a = make_document("a.pdf", 1);
    a.deadlines = {{"2030-01-01", "scade a"}};
    auto b = make_document("b.pdf", 2);
    b.deadlines = {{"2030-01-02", "scade b"}};
    // Recorded first, so that last_operation has something to fall back to once the newer
    // operation is undone.
    const auto first = record(make_operation({make_document("vecchio.pdf", 3)}));
    const auto op = record(make_operation({a, b}));
    auto last = store().last_operation();
    ASSERT_TRUE(last && *last);
    const auto a_id = (*last)->documents[0].id;
    const auto b_id = (*last)->documents[1].id;

    // Part of the undo: a restored, the operation stands; an id of another operation changes nothing.
    const std::vector<std::int64_t> partial = {a_id, b_id + 1000};
    // With false the operation itself stays open and only the listed documents are marked. The
    // reminder of a goes with its document, the one of b stays, so the count of marked reminders
    // is 1.
    ASSERT_TRUE(store().mark_operation_undone(op, false, partial));
    EXPECT_EQ(count("SELECT count(*) FROM reminders WHERE deleted_at IS NOT NULL"), 1);
    last = store().last_operation();
    ASSERT_TRUE(last && *last);
    EXPECT_EQ((*last)->id, op);
    ASSERT_EQ((*last)->documents.size(), 1u);
    EXPECT_EQ((*last)->documents[0].id, b_id);
    // The star unwraps the result, leaving the optional to be tested: a removed document can no
    // longer be found by its id.
    EXPECT_FALSE(*store().document_by_id(a_id, std::nullopt));

    const std::vector<std::int64_t> rest = {b_id};
    ASSERT_TRUE(store().mark_operation_undone(op, true, rest));
    EXPECT_EQ(count("SELECT count(*) FROM reminders WHERE deleted_at IS NOT NULL"), 2);
    last = store().last_operation();
    ASSERT_TRUE(last && *last);
    EXPECT_EQ((*last)->id, first);

    // Once the whole operation is undone, a second undo is refused both as a whole and in part.
    for (bool whole : {true, false}) {
        auto again = store().mark_operation_undone(op, whole, rest);
        ASSERT_FALSE(again);
        EXPECT_EQ(again.error().display(), "Questa operazione è già stata annullata o non c'è più.");
    }
    // The list may be empty when the whole operation is undone; the operation is closed all the
    // same.
    ASSERT_TRUE(store().mark_operation_undone(first, true, {}));
    last = store().last_operation();
    ASSERT_TRUE(last);
    // With both operations undone the read still succeeds and simply has nothing to return.
    EXPECT_FALSE(*last);
}

// The menus' summary names the same operation as the full read, with only
// its live documents counted, through partial and whole undos.
TEST_F(StoreTest, OperationSummaryFollowsTheFullReadThroughUndos) {
    // Compares the two reads after each step. A failed ASSERT leaves only this lambda, not the
    // test, which goes on but is still reported as failed. When neither read finds an operation
    // they agree and there is nothing more to compare.
    const auto summary_matches_full_read = [&] {
        const auto full = store().last_operation();
        const auto summary = store().last_operation_summary();
        ASSERT_TRUE(full && summary);
        ASSERT_EQ(full->has_value(), summary->has_value());
        if (!*full) return;
        EXPECT_EQ((*summary)->id, (*full)->id);
        EXPECT_EQ((*summary)->created_at, (*full)->created_at);
        EXPECT_EQ((*summary)->dest_dir, (*full)->dest_dir);
        EXPECT_EQ((*summary)->live_documents, (*full)->documents.size());
    };
    summary_matches_full_read();  // an empty archive: none

    const auto first = record(make_operation({make_document("vecchio.pdf", 3)}));
    const auto op = record(make_operation({make_document("a.pdf", 1), make_document("b.pdf", 2),
                                           make_document("c.pdf", 4)}));
    summary_matches_full_read();
    EXPECT_EQ((*store().last_operation_summary())->live_documents, 3u);

    // Copied before any undo, because the full read lists only live documents and would no longer
    // give the ids of the removed ones.
    const auto docs = (*store().last_operation())->documents;
    const std::vector<std::int64_t> two = {docs[0].id, docs[1].id};
    // Two of three documents go, so the summary must count 1.
    ASSERT_TRUE(store().mark_operation_undone(op, false, two));
    summary_matches_full_read();
    EXPECT_EQ((*store().last_operation_summary())->live_documents, 1u);

    // Every document removed while the operation stands: named, with none left.
    const std::vector<std::int64_t> last_one = {docs[2].id};
    ASSERT_TRUE(store().mark_operation_undone(op, false, last_one));
    summary_matches_full_read();
    EXPECT_EQ((*store().last_operation_summary())->id, op);
    EXPECT_EQ((*store().last_operation_summary())->live_documents, 0u);

    // All its documents are already gone, so the list is empty; only now does the operation close
    // and the summary move back to the first one.
    ASSERT_TRUE(store().mark_operation_undone(op, true, {}));
    summary_matches_full_read();
    EXPECT_EQ((*store().last_operation_summary())->id, first);
    ASSERT_TRUE(store().mark_operation_undone(first, true, {}));
    summary_matches_full_read();
}

// Two properties the summary shares with the full read: a portable folder is joined to the current
// mount point, and a value of the wrong type is an error and not a blank.
TEST_F(StoreTest, OperationSummaryOfAPortableRunAndOfAnUnreadableRow) {
    const fs::path base = "/media/ada/STICK/Norvik";
    reopen(base);
    auto op = make_operation({make_document("contratto.pdf", 1)});
    op.dest_dir = base / "Riordinati" / "Lavoro";
    record(op);
    reopen("/run/media/bob/CHIAVETTA/Norvik");
    auto summary = store().last_operation_summary();
    ASSERT_TRUE(summary && *summary);
    EXPECT_EQ((*summary)->dest_dir, fs::path("/run/media/bob/CHIAVETTA/Norvik/Riordinati/Lavoro"));

    // A blob literal. SQLite does not convert blobs to text on storing, so the reader meets the
    // wrong type and reports a mismatch.
    ASSERT_TRUE(store().lock()->exec("UPDATE operations SET created_at = x'41'"));
    summary = store().last_operation_summary();
    ASSERT_FALSE(summary);
    EXPECT_EQ(summary.error().primary_code(), SQLITE_MISMATCH);
}

// An unknown category is the forgiving case: the document is still read, as altro, and the stored
// word goes to the log. The capital letter alone makes Fatture unknown, so the match is exact.
TEST_F(StoreTest, UnknownStoredCategoryReadsAsAltro) {
    record(make_operation({make_document("a.pdf", 1)}));
    ASSERT_TRUE(store().lock()->exec("UPDATE documents SET category = 'Fatture'"));
    StoreLogCapture log("norvik_lib::store");
    auto last = store().last_operation();
    ASSERT_TRUE(last && *last);
    EXPECT_EQ((*last)->documents[0].category, Category::altro);
    EXPECT_TRUE(log.contains("categoria sconosciuta nell'archivio: Fatture"));
}

TEST_F(StoreTest, UnreadableRowFailsTheRead) {
    record(make_operation({make_document("a.pdf", 1)}));
    // 4294967296 is 2 to the 32nd, one more than an unsigned 32-bit number can hold. Cut to 32
    // bits it would read as 0, so the read must fail instead of returning a wrong count.
    ASSERT_TRUE(store().lock()->exec("UPDATE operations SET created_dir = 4294967296"));
    auto last = store().last_operation();
    ASSERT_FALSE(last);
    EXPECT_EQ(last.error().kind(), StoreError::Kind::sqlite);
    // Puts created_dir back to a valid value, so the second failure can come only from the machine
    // column.
    ASSERT_TRUE(store().lock()->exec("UPDATE operations SET created_dir = 0, machine = x'41'"));
    last = store().last_operation();
    ASSERT_FALSE(last);
    EXPECT_EQ(last.error().primary_code(), SQLITE_MISMATCH);
}

// The 22 documents share one digest and get the ids a to a+21. Marking a+21 as removed leaves 21
// live copies, and the answer stops at 20: it runs from a+20 down to a+1, and the oldest, a, is
// left out.
TEST_F(StoreTest, DuplicateLookupFindsLiveCopiesNewestFirst) {
    std::vector<NewDocument> docs;
    for (int i = 0; i < 22; ++i) docs.push_back(make_document("copia-" + std::to_string(i) + ".pdf", 42));
    record(make_operation(docs, "altro-pc\\bob"));
    const auto a = count("SELECT min(id) FROM documents");
    // Any value in removed_at is enough to hide a row; it need not be a date.
    ASSERT_TRUE(store().lock()->exec(("UPDATE documents SET removed_at = 'x' WHERE id = " +
                                      std::to_string(a + 21)).c_str()));

    // The lookup accepts a digest in capitals, although recording refuses one.
    std::string upper = digest(42);
    // toupper is undefined for negative values other than EOF, and char may be signed, hence the
    // cast to unsigned char.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    auto copies = store().documents_by_sha256(upper, "host\\ada");
    ASSERT_TRUE(copies) << copies.error().display();
    ASSERT_EQ(copies->size(), 20u);
    EXPECT_EQ(copies->front().document.id, a + 20);  // the removed newest one is skipped
    EXPECT_EQ(copies->back().document.id, a + 1);
    EXPECT_EQ(copies->front().stored_dest_dir, "/home/ada/Scrivania/Fatture");
    EXPECT_EQ(copies->front().organized_at.size(), 19u);
    EXPECT_TRUE(copies->front().document.other_machine);

    // A digest nobody stored gives a successful, empty list and not an error.
    auto none = store().documents_by_sha256(digest(43), "host\\ada");
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
}

}  // namespace
}  // namespace norvik::test
