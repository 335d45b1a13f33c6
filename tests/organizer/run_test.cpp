// From a confirmed batch to tidied files and back: verified copies placed
// without replacing anything, the archive record, the originals of a move,
// both roads of the undo and the history, on real folders under $HOME and a
// real archive.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <mutex>
#include <set>

#include "core/language.h"
#include "organizer/document_places.h"
#include "organizer/file_digest.h"
#include "organizer/history.h"
#include "organizer/preview_commands.h"
#include "organizer/run/confirm.h"
#include "organizer/run/copy_batch.h"
#include "organizer/run/empty_folders.h"
#include "organizer/run/originals.h"
#include "organizer/run/verified_copy.h"
#include "organizer/undo/restore_files.h"
#include "organizer/undo/undo.h"
#include "store/store.h"
#include "support/fsync_probe.h"
#include "support/mount_namespace.h"
#include "tidy_fixture.h"

namespace norvik::organizer::test {
namespace {

namespace fs = std::filesystem;
using norvik::test::read_file;
using norvik::test::write_file;

// Sorted because a folder is listed in no fixed order, which lets tests compare whole lists. A
// folder that does not exist gives an empty list through the error code instead of an exception.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// Stands in for the steps before a tidy-up: wait_with() leaves a pending batch with id 7, and
// edit_all() builds the user's confirmation that matches it item by item. The two must agree on
// the batch id and on item numbers starting at 1, or run_tidy_up refuses the edit.
class Run : public ::testing::Test, public TidyFixture {
protected:
    Run() {
        // The archive comes first because the context is then built with it; make_context(false)
        // gives a context that has none.
        open_archive();
        make_context(true);
        // Records the folder instead of starting a file manager, and reports success, so the
        // closing message uses the folder's short name.
        ctx->neighbours.open_folder = [this](const fs::path& p) -> std::expected<void, std::string> {
            opened.push_back(p);
            return {};
        };
        ctx->neighbours.refresh_undo_item = [this] { ++undo_refreshes; };
    }

    fs::path file(const std::string& name, const std::string& content) {
        write_file(docs / name, content);
        return docs / name;
    }

    // A waiting batch of these files, as a reading leaves it.
    void wait_with(const std::vector<fs::path>& files, bool move = false) {
        // A batch with one category and one folder. The move flag is the batch's own; tests of a
        // move set the organizer's setting as well.
        PendingBatch b;
        b.id = 7;
        b.category = Category::fatture;
        b.folder_name = "Bollette";
        b.move_files = move;
        std::uint32_t id = 1;
        for (const auto& f : files) {
            BatchItem item;
            item.id = id++;
            item.source = f;
            item.source_path = f.string();
            item.original_name = f.filename().string();
            item.proposed_name = f.filename().string();
            classify::Analysis a;
            a.originale = item.original_name;
            a.riassunto = "Bolletta della luce.";
            a.parole_chiave = {"luce", "marzo"};
            // Two deadlines per item, so that an index of 0 or 1 is valid and a larger one is not.
            // The year 2999 keeps them in the future whatever date the reminders are asked for.
            a.scadenze = {{"2999-01-31", "Pagare"}, {"2999-02-28", "Secondo avviso"}};
            // Amounts are whole cents: 9460 stands for 94,60.
            a.importo_centesimi = 9460;
            item.analysis = a;
            b.items.push_back(std::move(item));
        }
        run(ctx->pending.store(std::move(b)));
    }

    BatchEdit edit_all(const std::vector<std::string>& names) {
        BatchEdit e;
        e.batch_id = 7;
        e.category = Category::fatture;
        e.folder_name = "Bollette";
        // The number is the position plus one, as wait_with() assigns it. The last field stays
        // unset, so no amount is corrected unless a test does it.
        for (std::uint32_t i = 0; i < names.size(); ++i) e.items.push_back({i + 1, names[i], std::nullopt});
        return e;
    }

    // Where the batch's folder name leads; the folder need not exist yet, and several tests rely
    // on the tidy-up creating it.
    fs::path dest() const { return desktop / "Bollette"; }

    std::vector<fs::path> opened;
    int undo_refreshes = 0;
};

// The whole road of a copy: free names, a leftover cleared, the originals untouched, the pending
// batch used up, the record written and the pet's last word.
TEST_F(Run, ACopyPlacesVerifiedFilesUnderFreeNamesAndRecordsThem) {
    const auto a = file("a.pdf", "contenuto a");
    const auto b = file("b.pdf", "contenuto b");
    fs::create_directories(dest());
    write_file(dest() / "Luce.pdf", "già qui");
    write_file(dest() / ".Luce.pdf.norvik-tmp", "resto di una copia interrotta");
    wait_with({a, b});
    // Names are compared without regard to case. Within the batch "Luce.pdf" and "luce.pdf" clash,
    // so the second becomes "luce_2.pdf". On disk "Luce.pdf" is taken, so the first lands as
    // "Luce_2.pdf"; that clashes with "luce_2.pdf", which gets a further number and ends as
    // "luce_2_2.pdf".
    auto e = edit_all({"Luce", "luce.pdf"});
    e.items[1].amount_cents = 10460;
    // Pairs of an item's number and the position of one of its deadlines, counted from 0. Position
    // 7 does not exist in a list of two and is dropped without failing the tidy-up.
    e.deadlines = {{1, 0}, {1, 7}, {2, 1}};
    const auto result = run(run_tidy_up(*ctx, e));
    ASSERT_TRUE(result) << result.error();
    // Two items asking for one name, and a file of that name already there.
    ASSERT_EQ(result->copied, (std::vector<std::string>{"Luce_2.pdf", "luce_2_2.pdf"}));
    EXPECT_EQ(read_file(dest() / "Luce.pdf"), "già qui");
    EXPECT_EQ(read_file(dest() / result->copied[0]), "contenuto a");
    EXPECT_EQ(read_file(dest() / result->copied[1]), "contenuto b");
    EXPECT_TRUE(result->failed.empty());
    EXPECT_FALSE(result->moved);
    // No temporary name is left, the leftover included; the originals stay.
    for (const auto& n : names_in(dest())) EXPECT_FALSE(n.ends_with(".norvik-tmp")) << n;
    EXPECT_TRUE(fs::exists(a));
    EXPECT_TRUE(fs::exists(b));
    // A successful tidy-up uses the batch up, so the same confirmation cannot be run twice.
    EXPECT_FALSE(run(ctx->pending.copy()));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(undo_refreshes, 1);
    EXPECT_EQ(pet.texts("notify").back(), "Fatto! 2 file in Bollette.");

    auto last = store->last_operation();
    // Two levels to check: the outer one fails if the archive could not be read, the inner one is
    // empty if there is no operation to undo.
    ASSERT_TRUE(last && *last);
    EXPECT_EQ((*last)->kind, OperationKind::copy);
    ASSERT_EQ((*last)->documents.size(), 2u);
    EXPECT_EQ((*last)->documents[1].amount_cents, 10460);
    // The record holds the digest of the content, which the undo later compares to see whether the
    // user has changed the copy.
    EXPECT_EQ((*last)->documents[0].sha256, file_sha256(a)->sha256);
    // The kept deadlines: item 1's first (the out-of-range index ignored), item 2's second.
    auto reminders = store->reminder_lists("2026-01-01");
    ASSERT_TRUE(reminders);
    EXPECT_EQ(reminders->upcoming.size(), 2u);
}

// The edit comes from a page that may be out of date, so it is checked in full against the waiting
// batch first. A wrong batch, an item listed twice and an unknown item share one message, while a
// bad amount names its file.
TEST_F(Run, ChecksRefuseBeforeAnyFileIsTouched) {
    const auto a = file("a.pdf", "x");
    wait_with({a});
    struct Case {
        std::function<void(BatchEdit&)> change;
        std::string text;
    };
    // The amounts show that both ends are guarded: 0 cents is refused, and so is 100,000,001
    // cents, that is 1.000.000,01.
    const std::vector<Case> cases = {
        {[](BatchEdit& e) { e.batch_id = 6; }, "Questo riordino non è più valido: trascina di nuovo i file sulla zirla."},
        {[](BatchEdit& e) { e.items.push_back(e.items[0]); }, "Questo riordino non è più valido: trascina di nuovo i file sulla zirla."},
        {[](BatchEdit& e) { e.items[0].id = 9; }, "Questo riordino non è più valido: trascina di nuovo i file sulla zirla."},
        {[](BatchEdit& e) { e.items[0].amount_cents = 0; }, "L'importo di a.pdf non è valido: correggilo, per esempio 94,60."},
        {[](BatchEdit& e) { e.items[0].amount_cents = 100'000'001; }, "L'importo di a.pdf non è valido: correggilo, per esempio 94,60."},
        {[](BatchEdit& e) { e.items.clear(); }, "Non c'è nessun file da riordinare."},
    };
    for (const auto& c : cases) {
        // Built anew for each case because the change spoils it.
        auto e = edit_all({"a"});
        c.change(e);
        const auto r = run(run_tidy_up(*ctx, e));
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), c.text);
        EXPECT_EQ(pet.texts("error").back(), c.text);
        EXPECT_TRUE(run(ctx->pending.copy())) << "the batch stays for a corrected edit";
    }
    // Not even the destination folder was created by the six refused attempts.
    EXPECT_FALSE(fs::exists(dest()));
    run(ctx->pending.clear());
    // With no batch at all the message differs from that of an outdated one.
    EXPECT_EQ(run(run_tidy_up(*ctx, edit_all({"a"}))).error(), "Non c'è nessun riordino in attesa.");
}

// Follows a typed name to the one used on disk: unusable characters go, the original's extension
// is ensured, and a name already given out gets a number. If nothing usable was typed the proposed
// name is used, and after that a general word.
TEST_F(Run, FinalNames) {
    // The fallback word "Documento" is in the language set for folders, so that language is fixed
    // first.
    set_folder_language(Language::it);
    BatchItem item;
    item.original_name = "Fattura.PDF";
    item.proposed_name = "2024-03-15_bolletta.pdf";
    struct Case {
        std::string typed;
        std::string want;
    };
    // The extension comes from "Fattura.PDF", written in small letters. It is not added when the
    // typed name already ends with it, but ".txt" does not count as the right one and gets ".pdf"
    // after it. Slashes alone leave nothing, so the proposal is used, and a path loses its dots
    // and separators and cannot lead out of the folder.
    for (const auto& c : std::vector<Case>{{"Bolletta luce.pdf", "Bolletta luce.pdf"},
                                           {"Bolletta luce", "Bolletta luce.pdf"},
                                           {"  Bolletta.PDF.pdf ", "Bolletta.PDF.pdf"},
                                           {"rapporto.txt", "rapporto.txt.pdf"},
                                           {"///", "2024-03-15_bolletta.pdf"},
                                           {"../../etc/passwd", "etc passwd.pdf"}}) {
        // A fresh set for each case, so that names from one row cannot put numbers on those of the
        // next.
        TakenNames given;
        EXPECT_EQ(final_item_name(item, c.typed, given), c.want) << c.typed;
    }
    item.proposed_name = "???";
    // Shared by the calls that follow: the second "Documento.pdf" finds the first one taken and
    // becomes "Documento_2.pdf".
    TakenNames given;
    EXPECT_EQ(final_item_name(item, "   ", given), "Documento.pdf");
    EXPECT_EQ(final_item_name(item, "", given), "Documento_2.pdf");
    // An original without an extension gives none to the new name.
    item.original_name = "LEGGIMI";
    EXPECT_EQ(final_item_name(item, "note", given), "note");
    // A leading dot marks a hidden file, not an extension, so "profilo" does not become
    // "profilo.profilo".
    item.original_name = ".profilo";
    EXPECT_EQ(final_item_name(item, "profilo", given), "profilo");
    // A long name keeps its extension and fits a temporary name plus a number.
    item.original_name = "x.pdf";
    const std::string long_name = final_item_name(item, std::string(300, 'a'), given);
    EXPECT_TRUE(long_name.ends_with(".pdf"));
    // The 12 bytes are the leading dot plus ".norvik-tmp", which wrap the name while the copy is
    // being written; 8 more are kept for a number. The name itself may thus take at most 235 bytes
    // of the 255 a folder entry allows.
    EXPECT_LE(long_name.size() + 12 + 8, 255u);
}

// With the copies verified and recorded, the originals go, the result says moved and the operation
// is stored as a move, which decides what the undo will do.
TEST_F(Run, AMoveDeletesOnlyOriginalsThatStillMatch) {
    settings->update("x", [](Config& c) { c.organizer.move_files = true; });
    const auto a = file("a.pdf", "uno");
    const auto b = file("b.pdf", "due");
    ::chmod(a.c_str(), 0444);  // read-only originals go too
    wait_with({a, b}, true);
    const auto result = run(run_tidy_up(*ctx, edit_all({"a", "b"})));
    ASSERT_TRUE(result) << result.error();
    EXPECT_TRUE(result->moved);
    // This list holds the originals that had to stay, with a reason for each; empty means that all
    // of them went.
    EXPECT_TRUE(result->not_moved.empty());
    EXPECT_FALSE(fs::exists(a));
    EXPECT_FALSE(fs::exists(b));
    EXPECT_EQ(read_file(dest() / "a.pdf"), "uno");
    EXPECT_EQ(pet.texts("notify").back(), "Fatto! 2 file spostati in Bollette.");
    EXPECT_EQ((*store->last_operation())->kind, OperationKind::move);
}

// A power cut right after the archive's record or an original's removal
// must still find every copy under its name: the folder's one flush comes
// after the last name is placed and before either.
TEST_F(Run, AMoveFlushesTheFolderAfterItsNamesAndBeforeTheRecordAndTheRemoval) {
    settings->update("x", [](Config& c) { c.organizer.move_files = true; });
    constexpr int kFiles = 40;  // enough for the copies to overlap
    std::vector<fs::path> originals;
    std::vector<std::string> wanted;
    for (int i = 0; i < kFiles; ++i) {
        // The length differs for each file, so no two contents are equal even where the letter
        // repeats after 26 files, and a mixed-up copy would be noticed at the end.
        originals.push_back(file("f" + std::to_string(i) + ".pdf", std::string(5000 + i, static_cast<char>('a' + i % 26))));
        wanted.push_back("f" + std::to_string(i));
    }
    fs::create_directories(dest());
    // What the disk and the archive looked like at the moment the destination folder was flushed.
    // The order of the steps can only be seen from there, not from the final state.
    struct AtFlush {
        std::size_t names = 0;
        std::size_t originals = 0;
        bool recorded = false;
    };
    std::vector<AtFlush> flushes;
    // The probe compares with a path resolved by the kernel, so links in this one must be resolved
    // too. That requires the folder to exist, hence its creation above.
    const fs::path folder = fs::canonical(dest());
    norvik::test::FsyncProbe probe([&](int fd) {
        std::error_code ec;
        // The probe is called for file flushes as well; the descriptor's link under /proc tells
        // which object it is, and all but the destination folder are passed over.
        if (fs::read_symlink("/proc/self/fd/" + std::to_string(fd), ec) != folder) return;
        AtFlush at;
        // Temporary names are not counted, so the number reaches 40 only when all copies have
        // their final names.
        for (const auto& n : names_in(folder)) at.names += n.ends_with(".norvik-tmp") ? 0 : 1;
        for (const auto& o : originals) at.originals += fs::exists(o) ? 1 : 0;
        const auto last = store->last_operation();
        at.recorded = last && last->has_value();
        flushes.push_back(at);
    });
    wait_with(originals, true);
    const auto result = run(run_tidy_up(*ctx, edit_all(wanted)));
    ASSERT_TRUE(result) << result.error();
    // A flush of the folder covers the entries placed before it, so one after the last name is
    // enough for all forty.
    ASSERT_EQ(flushes.size(), 1u) << "one flush of the folder for the whole batch";
    EXPECT_EQ(flushes[0].names, static_cast<std::size_t>(kFiles));
    // The originals were all still there and the archive had no record yet, so a cut at this point
    // loses nothing.
    EXPECT_EQ(flushes[0].originals, static_cast<std::size_t>(kFiles));
    EXPECT_FALSE(flushes[0].recorded);
    EXPECT_TRUE(result->moved);
    EXPECT_TRUE(result->not_moved.empty());
    for (int i = 0; i < kFiles; ++i) {
        EXPECT_FALSE(fs::exists(originals[static_cast<std::size_t>(i)]));
        EXPECT_EQ(read_file(dest() / ("f" + std::to_string(i) + ".pdf")),
                  std::string(5000 + i, static_cast<char>('a' + i % 26)));
    }
    EXPECT_EQ((*store->last_operation())->kind, OperationKind::move);
}

// Names that may not have reached the disk are no ground for deleting the originals. The tidy-up
// still succeeds, but as a copy: the originals stay with a reason and the record says copy, so an
// undo will not try to put anything back.
TEST_F(Run, AFolderThatCannotBeFlushedKeepsTheOriginals) {
    settings->update("x", [](Config& c) { c.organizer.move_files = true; });
    const auto a = file("a.pdf", "uno");
    ctx->flush_folder = [this](const fs::path& folder) -> std::expected<void, std::error_code> {
        // Only the destination fails; other folders get the real flush, so the result can be
        // traced to this one step.
        if (folder == dest()) return std::unexpected(std::make_error_code(std::errc::io_error));
        return platform::sync_folder(folder);
    };
    wait_with({a}, true);
    const auto result = run(run_tidy_up(*ctx, edit_all({"a"})));
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->copied, (std::vector<std::string>{"a.pdf"}));
    EXPECT_FALSE(result->moved);
    ASSERT_EQ(result->not_moved.size(), 1u);
    EXPECT_NE(result->not_moved[0].reason.find("la cartella di destinazione non è stata scritta sul disco"),
              std::string::npos)
        << result->not_moved[0].reason;
    EXPECT_EQ(read_file(a), "uno");
    EXPECT_EQ((*store->last_operation())->kind, OperationKind::copy);
}

// Copies that end in any order get the names planned in the batch's order.
TEST_F(Run, OverlappingCopiesKeepTheBatchOrderOfNames) {
    // The taken name makes numbering start at 2 for the first item.
    fs::create_directories(dest());
    write_file(dest() / "doc.pdf", "già qui");
    std::vector<CopyItem> items;
    for (int i = 0; i < 30; ++i) {
        // Sizes fall from 210,000 characters for the first file to 7,000 for the last, so later
        // copies tend to finish before earlier ones. The number at the end makes each content
        // different.
        const auto f = file("s" + std::to_string(i) + ".pdf", std::string(static_cast<std::size_t>(30 - i) * 7000, 'x') +
                                                                 std::to_string(i));
        items.push_back({f, f.string(), "doc.pdf"});
    }
    const auto out = copy_batch_task(items, dest());
    ASSERT_EQ(out.files.size(), 30u);
    for (int i = 0; i < 30; ++i) {
        const auto& f = out.files[static_cast<std::size_t>(i)];
        // With "doc.pdf" taken, item 0 becomes "doc_2.pdf" and item 29 "doc_31.pdf", whichever
        // copy ended first.
        EXPECT_EQ(f.name, "doc_" + std::to_string(i + 2) + ".pdf");
        // The name alone is not enough: the content under it must be that of the same item.
        EXPECT_EQ(read_file(dest() / f.name), read_file(items[static_cast<std::size_t>(i)].source));
    }
    EXPECT_EQ(read_file(dest() / "doc.pdf"), "già qui");
    for (const auto& n : names_in(dest())) EXPECT_FALSE(n.ends_with(".norvik-tmp")) << n;
}

// Every copy of a batch, however many, answers for itself: it is placed
// after its own flush, never after a flush of the whole file system, which
// would also wait for whatever other programs wrote there and not yet
// flushed (a download, a build), and could not tell which copy a failure hit.
TEST_F(Run, ManyCopiesAreEachFlushedOnTheirOwnNeverWithTheWholeFileSystem) {
    fs::create_directories(dest());
    std::vector<CopyItem> items;
    for (int i = 0; i < 300; ++i) {
        const auto f = file("m" + std::to_string(i) + ".pdf", "pagina " + std::to_string(i));
        items.push_back({f, f.string(), f.filename().string()});
    }
    // A flush of the whole file system that would fail, as it does when any
    // write there failed since: it must not be asked for, nor concern the copies.
    int whole_flushes = 0;
    // Answers a flush of the whole file system with an input/output error. If the batch asked for
    // one, the count would rise and the copies could be reported as failed.
    norvik::test::SyncfsProbe probe([&](int) {
        ++whole_flushes;
        return EIO;
    });
    // Each copy is flushed under its temporary name, before it has its own.
    std::mutex flushing;
    std::set<std::string> flushed_unnamed;
    int named_before_flush = 0;
    norvik::test::FsyncProbe each([&](int fd) {
        std::error_code ec;
        const fs::path at = fs::read_symlink("/proc/self/fd/" + std::to_string(fd), ec);
        const std::string name = at.filename().string();
        if (!name.ends_with(".norvik-tmp")) return;
        // Copies are flushed from several threads at a time, so the probe's own set and counter
        // need a lock.
        std::lock_guard lock(flushing);
        flushed_unnamed.insert(name);
        // ".m7.pdf.norvik-tmp" is the copy that becomes "m7.pdf".
        const std::string final_name = name.substr(1, name.size() - 1 - std::string_view(".norvik-tmp").size());
        // A final name that already exists during the flush would mean the copy was shown before
        // its content was on disk.
        if (fs::exists(dest() / final_name)) ++named_before_flush;
    });
    const auto out = copy_batch_task(items, dest());
    EXPECT_EQ(whole_flushes, 0);
    // The set holds distinct names, so 300 means that all copies were flushed and not that some
    // were flushed twice.
    EXPECT_EQ(flushed_unnamed.size(), 300u);
    EXPECT_EQ(named_before_flush, 0);
    ASSERT_EQ(out.files.size(), 300u);
    EXPECT_TRUE(out.result.failed.empty());
    for (int i = 0; i < 300; ++i) {
        EXPECT_EQ(read_file(dest() / ("m" + std::to_string(i) + ".pdf")), "pagina " + std::to_string(i));
    }
    for (const auto& n : names_in(dest())) EXPECT_FALSE(n.ends_with(".norvik-tmp")) << n;
}

// A file system whose flush as a whole is weaker than a flush of each file
// (here a memory one, standing for a USB stick's FAT or a network folder)
// keeps one flush per copy.
TEST_F(Run, WhereOneFlushOfTheFileSystemIsWeakerEachCopyIsFlushedOnItsOwn) {
    const auto in_memory = norvik::test::memory_temp_dir("norvik-run");
    if (!in_memory) GTEST_SKIP() << "no tmpfs at /dev/shm";
    const fs::path memory = in_memory->path();
    std::vector<CopyItem> items;
    for (int i = 0; i < 20; ++i) {
        const auto f = file("t" + std::to_string(i) + ".pdf", "foglio " + std::to_string(i));
        items.push_back({f, f.string(), f.filename().string()});
    }
    int flushes = 0;
    // Reports success, so a batch that did choose the whole flush would go through without any
    // failure; the counter is what gives it away.
    norvik::test::SyncfsProbe probe([&](int) {
        ++flushes;
        return 0;
    });
    // The subfolder does not exist yet; the copy task creates it on the memory file system.
    const auto out = copy_batch_task(items, memory / "Fatture");
    ASSERT_EQ(out.files.size(), 20u);
    EXPECT_EQ(flushes, 0);
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(read_file(memory / "Fatture" / ("t" + std::to_string(i) + ".pdf")), "foglio " + std::to_string(i));
    }
}

TEST_F(Run, AnOriginalOrCopyChangedMeanwhileStays) {
    const auto a = file("a.pdf", "uno");
    const auto b = file("b.pdf", "due");
    fs::create_directories(dest());
    // The copy and the removal are called as separate tasks here, which leaves a gap between them
    // for changing the files.
    auto out = copy_batch_task({{a, a.string(), "a.pdf"}, {b, b.string(), "b.pdf"}}, dest());
    ASSERT_EQ(out.files.size(), 2u);
    // One side of each pair is altered: the original of a, the copy of b. Before deleting, both
    // are compared with what was recorded at copying, and either mismatch keeps the original.
    write_file(a, "uno, cambiato");
    write_file(dest() / "b.pdf", "copia cambiata");
    const auto left = remove_originals_task(out.files, dest());
    ASSERT_EQ(left.size(), 2u);
    // The reasons follow the order of the files and tell which of the two sides had changed.
    EXPECT_EQ(left[0].reason, "Copiato, ma l'originale è ancora lì (è cambiato durante la copia).");
    EXPECT_EQ(left[1].reason, "Copiato, ma l'originale è ancora lì (la copia non risulta identica).");
    EXPECT_TRUE(fs::exists(a));
    EXPECT_TRUE(fs::exists(b));
}

// A dropped link is copied from the file it points to; the link itself is
// no original to take away, and its reason says so rather than that it changed.
TEST_F(Run, ADroppedLinkIsCopiedAndLeftWithItsOwnReason) {
    const auto target = file("vero.pdf", "contenuto");
    const auto link = docs / "collegamento.pdf";
    // The drop hands over the link's path; reading through it gives the content of "vero.pdf".
    fs::create_symlink(target, link);
    fs::create_directories(dest());
    auto out = copy_batch_task({{link, link.string(), "collegamento.pdf"}}, dest());
    ASSERT_EQ(out.files.size(), 1u);
    EXPECT_EQ(read_file(dest() / "collegamento.pdf"), "contenuto");
    auto left = remove_originals_task(out.files, dest());
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].reason, "Copiato, ma l'originale è ancora lì (è un collegamento: l'ho lasciato al suo posto).");
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(read_file(target), "contenuto");
    LanguageOverride en(Language::en);
    // The first call removed nothing, so the same task can be run again, now to check the text in
    // the other language.
    left = remove_originals_task(out.files, dest());
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].reason, "Copied, but the original is still there (it's a link: I left it in place).");
}

// Without a file manager nothing shows the folder after the tidy-up: the
// pet's last word names its whole path, since its name alone (the Desktop's
// "Bollette") may be that of another folder of the user's.
TEST_F(Run, AFolderThatCannotBeShownIsNamedByItsWholePath) {
    const std::string whole = dest().string();
    // The two ways the folder can fail to speak for itself are told apart by what open_folder
    // returns, not by the language; the second language checks that the path is put into that
    // sentence too.
    const struct {
        bool opens;
        Language language;
        std::string said;
    } cases[] = {
        {true, Language::it, "Fatto! 1 file in Bollette."},
        {false, Language::it, "Fatto! 1 file in " + whole + "."},
        {false, Language::en, "Done! 1 file in " + whole + "."},
    };
    int n = 0;
    for (const auto& c : cases) {
        set_ui_language(c.language);  // the tidy-up speaks from the runtime's threads
        // Replaces the fixture's hook for this pass. The folder is recorded before the refusal, so
        // the list at the end also counts the attempts that failed.
        ctx->neighbours.open_folder = [&](const fs::path& p) -> std::expected<void, std::string> {
            opened.push_back(p);
            if (c.opens) return {};
            return std::unexpected(std::string("nessuna applicazione per inode/directory"));
        };
        // A new name and content for each pass, since these are copies and the originals of
        // earlier passes are still in the folder.
        const auto a = file("documento-" + std::to_string(++n) + ".pdf", "contenuto " + std::to_string(n));
        wait_with({a});
        ASSERT_TRUE(run(run_tidy_up(*ctx, edit_all({"a"}))));
        EXPECT_EQ(pet.texts("notify").back(), c.said);
    }
    // The language set above holds for the whole process, not just for this test, so it is put
    // back for the tests that follow.
    set_ui_language(Language::it);
    // Opening was tried once per tidy-up, with the same folder, whether or not it worked.
    EXPECT_EQ(opened, std::vector<fs::path>(3, dest()));
}

TEST_F(Run, WithoutAnArchiveAMoveIsACopyThatCannotBeUndone) {
    settings->update("x", [](Config& c) { c.organizer.move_files = true; });
    // Builds a new context, which no longer has the hooks set in the fixture's constructor; the
    // next line puts back the one this test needs.
    make_context(false);
    ctx->neighbours.open_folder = [](const fs::path&) -> std::expected<void, std::string> { return {}; };
    const auto a = file("a.pdf", "uno");
    wait_with({a}, true);
    const auto result = run(run_tidy_up(*ctx, edit_all({"a"})));
    ASSERT_TRUE(result);
    // Without a record there would be no way back, so the originals are left alone. The list of
    // files not moved stays empty because no removal was attempted, and the pet's message says
    // that this tidy-up cannot be undone.
    EXPECT_FALSE(result->moved);
    EXPECT_TRUE(result->not_moved.empty());
    EXPECT_TRUE(fs::exists(a));
    EXPECT_EQ(pet.texts("notify").back(), "Fatto! 1 file in Bollette. Questo riordino non potrò annullarlo.");
}

// When no file at all was copied the confirmation counts as failed: the batch stays for another
// try, and the folder made for it is taken away again.
TEST_F(Run, NothingCopiedKeepsTheBatchAndRemovesTheNewFolders) {
    wait_with({docs / "sparito.pdf"});
    auto e = edit_all({"x"});
    e.folder_name = "Nuova";
    const auto r = run(run_tidy_up(*ctx, e));
    ASSERT_FALSE(r);
    // The end of the message is the system's own reason, which varies, so just the beginning is
    // compared.
    EXPECT_TRUE(r.error().starts_with("Nessun file copiato: Lettura non riuscita: ")) << r.error();
    EXPECT_TRUE(run(ctx->pending.copy()));
    EXPECT_FALSE(fs::exists(desktop / "Nuova"));
}

// The kind of the source is checked before it is read. Opening a FIFO that has no writer would
// block the copy for good.
TEST_F(Run, ASourceThatIsAFolderOrFifoIsNotAFile) {
    fs::create_directories(docs / "cartella.pdf");
    ::mkfifo((docs / "tubo.pdf").c_str(), 0600);
    auto out = copy_batch_task({{docs / "cartella.pdf", "", "c.pdf"}, {docs / "tubo.pdf", "", "t.pdf"}}, dest());
    ASSERT_EQ(out.result.failed.size(), 2u);
    EXPECT_EQ(out.result.failed[0].reason, "Non è un file.");
    EXPECT_EQ(out.result.failed[1].reason, "Non è un file.");
    // With nothing to place, the destination does not remain, and no created level is reported for
    // an undo to remove.
    EXPECT_FALSE(fs::exists(dest()));
    EXPECT_EQ(out.created_dir, 0u);
}

TEST_F(Run, LeftoversGoOnlyWhenNoWriterHoldsThem) {
    fs::create_directories(dest());
    // Kept in a variable so that the file stays open: the handle is what marks the temporary copy
    // as still being written.
    auto held = platform::create_new_file(temporary_path(dest(), "in_corso.pdf"));
    ASSERT_TRUE(held);
    write_file(dest() / ".vecchia.pdf.norvik-tmp", "resto");
    fs::create_directories(dest() / ".cartella.pdf.norvik-tmp");
    remove_leftover_copies(dest());
    // Of three temporary names one goes. The folder is not a leftover copy whatever it is called,
    // and the held file belongs to a copy in progress.
    EXPECT_EQ(names_in(dest()), (std::vector<std::string>{".cartella.pdf.norvik-tmp", ".in_corso.pdf.norvik-tmp"}));
    // A copy aiming at a name another writer holds fails without touching it.
    const auto a = file("a.pdf", "uno");
    // A second copy does not share or replace the temporary file: it fails and leaves the other
    // writer's file where it was.
    EXPECT_FALSE(copy_verified(a, temporary_path(dest(), "in_corso.pdf")));
    EXPECT_TRUE(fs::exists(temporary_path(dest(), "in_corso.pdf")));
}

// The number of folder levels that the copy had to create goes into the record, so the undo can
// remove those and no folder that was there before.
TEST_F(Run, CreatedLevelsAreCountedAndRemovedWhenEmptyAgain) {
    const auto a = file("a.pdf", "uno");
    // Neither x, y nor z exists yet, so three levels are created.
    const fs::path deep = desktop / "x" / "y" / "z";
    auto out = copy_batch_task({{a, a.string(), "a.pdf"}}, deep);
    EXPECT_EQ(out.created_dir, 3u);
    fs::remove(deep / "a.pdf");
    // A "desktop.ini" in small letters does not keep a folder alive: it is taken away together
    // with it.
    write_file(deep / "desktop.ini", "");
    write_file(desktop / "x" / "Desktop.ini", "");  // another case: a file of the user's
    // Works upwards from the deepest level: z goes with its desktop.ini, then y, which is empty.
    // At x the file "Desktop.ini" counts as content, so the walk stops there although three levels
    // were allowed.
    remove_empty_folders(deep, 3);
    EXPECT_FALSE(fs::exists(desktop / "x" / "y"));
    EXPECT_TRUE(fs::exists(desktop / "x"));
    // A count of 0 means that the tidy-up created none of these folders, so nothing may be
    // removed.
    remove_empty_folders(desktop / "x", 0);
    EXPECT_TRUE(fs::exists(desktop / "x"));
}

// Each copy is judged on its own: a is unchanged and its original is in place, so it goes; b was
// edited; c is the last one left of its content. The last two stay, each with its reason.
TEST_F(Run, UndoOfACopyTakesTheUnchangedCopiesAway) {
    const auto a = file("a.pdf", "uno");
    const auto b = file("b.pdf", "due");
    const auto c = file("c.pdf", "tre");
    wait_with({a, b, c});
    ASSERT_TRUE(run(run_tidy_up(*ctx, edit_all({"a", "b", "c"}))));
    write_file(dest() / "b.pdf", "modificata");  // the user edited this copy
    fs::remove(c);                               // and deleted this original
    const auto op = (*store->last_operation())->id;
    // The caller names the operation it believes to be the last. Another number is refused, so a
    // history page left open cannot undo something it does not show.
    EXPECT_EQ(run(undo_last(*ctx, op + 1)).error(), "Questo non è più l'ultimo riordino: ricarica lo storico.");
    const auto report = run(undo_last(*ctx, op));
    ASSERT_TRUE(report) << report.error();
    EXPECT_EQ(report->removed, std::vector<std::string>{"a.pdf"});
    ASSERT_EQ(report->kept.size(), 2u);
    EXPECT_EQ(report->kept[0].reason, "L'hai modificata dopo il riordino: la lascio.");
    EXPECT_EQ(report->kept[1].reason, "L'originale non c'è più: tengo la copia.");
    EXPECT_FALSE(fs::exists(dest() / "a.pdf"));
    EXPECT_TRUE(fs::exists(a));
    EXPECT_EQ(pet.texts("notify").back(), "Fatto a metà: ho tolto la copia, ma 2 file li ho lasciati dove sono.");
    // Kept for reasons that will not pass: the operation is closed.
    EXPECT_FALSE(*store->last_operation());
    EXPECT_EQ(run(undo_last(*ctx, op)).error(), "Non c'è niente da annullare.");
}

// The undo of a move brings files back to their old paths, never over something that has taken
// their place: with a new "b.pdf" there, the old one returns as "b_2.pdf".
TEST_F(Run, UndoOfAMovePutsFilesBackUnderFreeNames) {
    settings->update("x", [](Config& c) { c.organizer.move_files = true; });
    const auto a = file("a.pdf", "uno");
    const auto b = file("b.pdf", "due");
    wait_with({a, b}, true);
    ASSERT_TRUE(run(run_tidy_up(*ctx, edit_all({"a", "b"}))));
    ASSERT_FALSE(fs::exists(a));
    write_file(b, "un altro file con lo stesso nome");
    const auto op = (*store->last_operation())->id;
    const auto report = run(undo_last(*ctx, op));
    ASSERT_TRUE(report) << report.error();
    EXPECT_EQ(report->restored, (std::vector<std::string>{"a.pdf", "b_2.pdf"}));
    ASSERT_EQ(report->renamed.size(), 1u);
    // The name it should have had, then the name it got; the pet's message is built from this
    // pair.
    EXPECT_EQ(report->renamed[0], (std::pair<std::string, std::string>{"b.pdf", "b_2.pdf"}));
    EXPECT_EQ(read_file(a), "uno");
    EXPECT_EQ(read_file(docs / "b_2.pdf"), "due");
    EXPECT_EQ(read_file(b), "un altro file con lo stesso nome");
    // The tidied files are gone and so is the folder the tidy-up created.
    EXPECT_FALSE(fs::exists(dest()));
    EXPECT_EQ(pet.texts("notify").back(),
              "Fatto: ho rimesso 2 file al loro posto. b.pdf c'era già: il tuo è tornato come b_2.pdf.");
    // Putting back goes through temporary names as well, and none may remain among the user's
    // files.
    for (const auto& n : names_in(docs)) EXPECT_FALSE(n.ends_with(".norvik-tmp")) << n;
}

// An original that stayed where it was while its copy was placed (a dropped
// link, which no move takes away; a file its read-only folder kept) is the
// original in its place: the undo takes the copy away and brings nothing back
// beside it. Only an original that is no longer the recorded one gets the
// copy back beside it, and a link to the copy itself keeps the copy.
TEST_F(Run, UndoWhereTheOriginalStayed) {
    const std::string content = "certificato di residenza";
    struct Case {
        std::string what;
        // Tells the undo which road to take. The removal of originals is run in both kinds of
        // case, and a link survives it anyway.
        bool move;
        bool dropped_link;                                  // the drop was a link to vero.txt
        std::function<void(const fs::path&)> before_removal;  // on the source folder
        std::string outcome;                                // "removed", "restored <name>" or "kept <reason>"
        std::vector<std::string> names;                     // the source folder afterwards
    };
    const auto nothing = [](const fs::path&) {};
    const Case cases[] = {
        {"a link, moved", true, true, nothing, "removed", {"certificato.txt", "vero.txt"}},
        {"a link, copied", false, true, nothing, "removed", {"certificato.txt", "vero.txt"}},
        {"a read-only folder, moved", true, false,
         [](const fs::path& folder) {
             // Deleting an entry needs write permission on the folder that holds it, so the
             // original cannot be removed although it is unchanged.
             fs::permissions(folder, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                             fs::perm_options::remove);
         },
         "removed", {"certificato.txt"}},
        {"an original changed during the copy, moved", true, false,
         [](const fs::path& folder) { write_file(folder / "certificato.txt", "rinnovato"); },
         "restored certificato_2.txt", {"certificato.txt", "certificato_2.txt"}},
        {"a link turned to the copy itself, moved", true, true,
         [this](const fs::path& folder) {
             fs::remove(folder / "certificato.txt");
             // The original's path now leads to the copy itself. Taking the copy away would leave
             // a dangling link and no content, so it must be kept.
             fs::create_symlink(dest() / "certificato.txt", folder / "certificato.txt");
         },
         "kept L'originale e la copia sono lo stesso file: la lascio.", {"certificato.txt", "vero.txt"}},
    };
    int n = 0;
    for (const auto& c : cases) {
        const fs::path folder = docs / ("caso-" + std::to_string(++n));
        fs::create_directories(folder);
        const fs::path dropped = folder / "certificato.txt";
        if (c.dropped_link) {
            write_file(folder / "vero.txt", content);
            fs::create_symlink(folder / "vero.txt", dropped);
        } else {
            write_file(dropped, content);
        }
        // Copied as "certificato.txt" in each case; the destination is emptied at the end of the
        // loop so that no number creeps in.
        const auto out = copy_batch_task({{dropped, dropped.string(), "certificato.txt"}}, dest());
        ASSERT_EQ(out.files.size(), 1u) << c.what;
        const auto& f = out.files[0];
        c.before_removal(folder);
        if (remove_originals_task(out.files, dest()).empty()) {
            // A privileged run deletes in a read-only folder all the same:
            // what stays is what a refused deletion leaves.
            ASSERT_EQ(::geteuid(), 0u) << c.what;
            write_file(dropped, content);
        }
        // What the archive would hold for this file, put together by hand from the result of the
        // copy: id, source path, place of the copy, digest and size.
        const std::vector<UndoDocument> undo{{1, f.source, dest() / f.name, f.sha256, f.size}};

        // The 0 says that no folder level was created, so the destination itself is left. The
        // empty drive table means that no drive is expected to be missing.
        const auto r = restore_files_task(dest(), undo, 0, c.move, CopyRemoval::Delete, DriveTable{});
        // Turns the outcome into one string. The question mark stays if the file appears in none
        // of the three lists, which matches no case.
        std::string outcome = "?";
        if (!r.removed.empty()) outcome = "removed";
        else if (!r.restored.empty()) outcome = "restored " + r.restored[0];
        else if (!r.kept.empty()) outcome = "kept " + r.kept[0].reason;
        EXPECT_EQ(outcome, c.outcome) << c.what;
        EXPECT_EQ(names_in(folder), c.names) << c.what;
        // The copy remains on disk exactly where the outcome says kept; removed and restored both
        // leave its place empty.
        EXPECT_EQ(fs::exists(dest() / f.name), c.outcome.starts_with("kept")) << c.what;
        if (c.dropped_link) EXPECT_TRUE(fs::is_symlink(dropped)) << c.what;
        // Gives back the write permission taken in the read-only case, without which the folder
        // could not be cleared afterwards.
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(dest());
    }
}

// The whole road of a dropped link, from the drop to the undo's last word.
TEST_F(Run, UndoOfAMovedLinkLeavesTheLinkAndTakesTheCopy) {
    settings->update("x", [](Config& c) { c.organizer.move_files = true; });
    const auto target = file("vero.txt", "certificato di residenza");
    const auto link = docs / "link-certificato.txt";
    fs::create_symlink(target, link);
    wait_with({link}, true);
    const auto done = run(run_tidy_up(*ctx, edit_all({"certificato"})));
    ASSERT_TRUE(done) << done.error();
    // The link stayed behind in a batch that was meant to move, so it is listed; the undo must
    // cope with such a document inside an operation.
    ASSERT_EQ(done->not_moved.size(), 1u);
    const auto report = run(undo_last(*ctx, (*store->last_operation())->id));
    ASSERT_TRUE(report) << report.error();
    EXPECT_EQ(report->removed, std::vector<std::string>{"certificato.txt"});
    // Nothing is brought back, since the link still stands in its place and leads to the content.
    EXPECT_TRUE(report->restored.empty());
    EXPECT_EQ(pet.texts("notify").back(), "Fatto: ho tolto la copia.");
    EXPECT_EQ(names_in(docs), (std::vector<std::string>{"link-certificato.txt", "vero.txt"}));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_FALSE(fs::exists(dest()));
}

TEST_F(Run, LongNamesGoThroughTidyUpAndUndo) {
    settings->update("x", [](Config& c) { c.organizer.move_files = true; });
    // Up to the longest name a folder holds, in plain and in two-byte letters.
    std::vector<fs::path> files;
    std::vector<std::string> names;
    for (const std::size_t bytes : {236u, 244u, 250u, 255u}) {
        // The total length in bytes includes the four of ".pdf". The letter advances with each
        // name, giving runs of a, b, c and d, so that the names differ.
        names.push_back(std::string(bytes - 4, 'a' + static_cast<char>(names.size())) + ".pdf");
    }
    std::string accented;
    while (accented.size() + 2 <= 251) accented += "è";
    // Each "è" takes two bytes in UTF-8, so the loop ends at 250 and the name has 254 bytes but
    // only 129 characters. A cut by bytes in the wrong place would split a letter.
    names.push_back(accented + ".pdf");
    for (std::size_t i = 0; i < names.size(); ++i) files.push_back(file(names[i], "contenuto " + std::to_string(i)));
    wait_with(files, true);
    const auto done = run(run_tidy_up(*ctx, edit_all(names)));
    ASSERT_TRUE(done) << done.error();
    ASSERT_EQ(done->copied.size(), names.size());
    // A copy may get a shorter name than its original, but no name may pass what a folder entry
    // can hold.
    for (const auto& n : done->copied) EXPECT_LE(n.size(), 255u);
    for (const auto& f : files) ASSERT_FALSE(fs::exists(f));
    // A file of the 255-byte name is back at the source: that put-back needs a numbered name.
    write_file(files[3], "un altro file");

    const auto report = run(undo_last(*ctx, (*store->last_operation())->id));
    ASSERT_TRUE(report) << report.error();
    // The temporary names used on the way back must fit as well, even for originals that fill the
    // whole 255 bytes.
    EXPECT_TRUE(report->kept.empty()) << report->kept.front().reason;
    ASSERT_EQ(report->restored.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        // The 255-byte name is occupied by the other file and is checked on its own below.
        if (i == 3) continue;
        EXPECT_EQ(read_file(files[i]), "contenuto " + std::to_string(i)) << names[i].size() << " bytes";
    }
    // The numbered name of the 255-byte one fits too, its number and extension whole.
    EXPECT_EQ(read_file(files[3]), "un altro file");
    ASSERT_EQ(report->renamed.size(), 1u);
    const std::string& numbered = report->renamed[0].second;
    // The original has 251 letters and ".pdf". Adding "_2" would give 257 bytes, so two letters
    // are dropped: 249 plus the six bytes of "_2.pdf" make 255.
    EXPECT_EQ(numbered.size(), 255u);
    EXPECT_TRUE(numbered.ends_with("_2.pdf")) << numbered;
    EXPECT_EQ(read_file(docs / numbered), "contenuto 3");
    for (const auto& n : names_in(docs)) EXPECT_FALSE(n.ends_with(".norvik-tmp")) << n;
}

// A folder the user has deleted is not created again just to hold a file. The document stays in
// the tidied folder with a reason, and the undo itself still returns a report.
TEST_F(Run, UndoKeepsAFileWhoseSourceFolderIsGone) {
    settings->update("x", [](Config& c) { c.organizer.move_files = true; });
    fs::create_directories(docs / "sotto");
    const auto a = file("sotto/a.pdf", "uno");
    wait_with({a}, true);
    ASSERT_TRUE(run(run_tidy_up(*ctx, edit_all({"a"}))));
    fs::remove_all(docs / "sotto");
    const auto report = run(undo_last(*ctx, (*store->last_operation())->id));
    ASSERT_TRUE(report);
    ASSERT_EQ(report->kept.size(), 1u);
    EXPECT_EQ(report->kept[0].reason, "La cartella di partenza non c'è più: lo lascio qui.");
    EXPECT_TRUE(fs::exists(dest() / "a.pdf"));
    EXPECT_FALSE(fs::exists(docs / "sotto"));
}

// Paths recorded on another computer mean nothing here, for a copy as for a move. Turning on
// on_stick changes the answer although the machine still differs.
TEST_F(Run, AnotherComputersMoveIsNotUndoneHere) {
    Operation op;
    op.machine = "ALTRO\\utente";
    op.kind = OperationKind::move;
    EXPECT_FALSE(undoable_here(op, ctx->machine));
    op.kind = OperationKind::copy;
    EXPECT_FALSE(undoable_here(op, ctx->machine));
    op.on_stick = true;
    EXPECT_TRUE(undoable_here(op, ctx->machine));
}

TEST_F(Run, TheMenuUndoAsksFirst) {
    const auto a = file("a.pdf", "uno");
    wait_with({a});
    ASSERT_TRUE(run(run_tidy_up(*ctx, edit_all({"a"}))));
    std::vector<std::string> asked;
    // The hook reads this by reference, so changing it later changes the reply without setting the
    // hook again.
    std::optional<std::string> answer = "no";
    // Takes the place of the pet's question. The inner optional leaves room for a question that
    // was closed without a choice.
    ctx->neighbours.ask_question = [&](AskQuestion q) -> asio::awaitable<std::expected<std::optional<std::string>, std::string>> {
        asked.push_back(q.text);
        co_return answer;
    };
    // Refused: the question was asked once and nothing on disk has changed.
    run(undo_last_from_menu(*ctx));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], "Annullo il riordino di 1 file in Bollette? Le copie vanno nel Cestino, gli originali restano dove sono.");
    EXPECT_TRUE(fs::exists(dest() / "a.pdf"));
    answer = "yes";
    run(undo_last_from_menu(*ctx));
    // The copy was the folder's only content and the tidy-up had created the folder, so both are
    // gone after the "yes".
    EXPECT_FALSE(fs::exists(dest()));
    EXPECT_EQ(pet.texts("notify").back(), "Fatto: ho tolto la copia.");
}

TEST_F(Run, HistoryListsAndClears) {
    const auto a = file("a.pdf", "uno");
    wait_with({a});
    ASSERT_TRUE(run(run_tidy_up(*ctx, edit_all({"a"}))));
    // Passing 0 still lists the one operation.
    auto list = run(list_operations(*ctx, 0));
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 1u);
    const auto& row = (*list)[0];
    EXPECT_EQ(row["kind"], "copy");
    EXPECT_EQ(row["category"], "fatture");
    EXPECT_EQ(row["files"], 1);
    EXPECT_EQ(row["undone"], false);
    EXPECT_EQ(row["other_machine"], false);
    std::vector<std::string> keys;
    // The rows are walked in their own order, so the comparison fixes the order of the keys as
    // well as their names.
    for (const auto& [k, v] : row.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "created_at", "kind", "category", "dest_dir", "files", "undone",
                                              "other_machine"}));
    ASSERT_TRUE(run(clear_history(*ctx)));
    EXPECT_TRUE(run(list_operations(*ctx, 50))->empty());
    EXPECT_TRUE(fs::exists(dest() / "a.pdf")) << "files on disk never go with the history";
    // A context without an archive: the history then answers with an explanation instead of an
    // empty list, which would look as if nothing had ever been tidied.
    make_context(false);
    EXPECT_EQ(run(list_operations(*ctx, 50)).error(),
              "Il mio archivio non è disponibile: storico, annulla e scadenze sono spenti.");
}

// A folder belongs to the deepest listed place above it, or to the level where drives are usually
// mounted: one below /mnt, two below /media and /run/media. The root never counts, since it cannot
// be unplugged.
TEST(UndoDrive, TheDrivesPlaceOfAFolder) {
    // The root is in the list on purpose: it contains each absolute path below, and yet
    // "/var/Riordinati" must give no place.
    const std::vector<fs::path> listed{"/", "/home", "/srv/archivio", "/mnt/usb/interno"};
    const struct {
        const char* folder;
        std::optional<fs::path> place;
    } cases[] = {
        {"/mnt/usb/Riordinati/Fatture", fs::path("/mnt/usb")},
        {"/media/anna/CHIAVETTA/Riordinati", fs::path("/media/anna/CHIAVETTA")},
        {"/run/media/anna/CHIAVETTA/Riordinati", fs::path("/run/media/anna/CHIAVETTA")},
        {"/srv/archivio/Riordinati", fs::path("/srv/archivio")},
        {"/mnt/usb/interno/x", fs::path("/mnt/usb/interno")},  // the deeper of the two
        {"/mnt/usb", fs::path("/mnt/usb")},
        {"/home/anna/Scrivania/Riordinati", fs::path("/home")},
        {"/var/Riordinati", std::nullopt},  // on the root file system, which is always there
        {"/media/anna", std::nullopt},
        {"/tmp/Riordinati", std::nullopt},
        {"relativa/Riordinati", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto place = drive_place(c.folder, listed);
        if (c.place == std::nullopt) {
            // The streamed text is evaluated only when the check fails, that is, when there is a
            // place to print.
            EXPECT_FALSE(place) << c.folder << " -> " << place->string();
        } else {
            EXPECT_EQ(place, c.place) << c.folder;
        }
    }
}

// When a file is not found the undo must tell a deleted one, which closes the document, from a
// drive that is away, which calls for another try. It takes the drive to be away when the folder
// is listed, not mounted and empty.
TEST(UndoDrive, AnUnpluggedDriveKeepsTheOperationOpen) {
    set_ui_language(Language::it);
    // The drive's mount folder, named in /etc/fstab; "unplugging" it empties the folder.
    norvik::test::TempDir dir("norvik-drive");
    const fs::path usb = dir / "usb";
    const fs::path home = dir / "casa";
    fs::create_directories(home);
    // The first three flags describe what the undo can observe; unreachable is the conclusion it
    // should draw. One sign against an unplugged drive, such as other files in the folder, is
    // enough to change it.
    struct Case {
        std::string name;
        bool mounted;        // the mount table still has the drive
        bool other_files;    // something else is left in the drive's folder
        bool listed;         // /etc/fstab names the folder
        bool unreachable;    // what the undo must conclude
    } cases[] = {
        {"unplugged", false, false, true, true},
        {"deleted with the drive in", true, false, true, false},
        {"a plain folder with other files", false, true, true, false},
        {"no drive's place", false, false, false, false},
    };
    const std::string reach = "Non raggiungo la cartella ";
    for (const auto& c : cases) {
        for (const bool move : {true, false}) {
            fs::remove_all(usb);
            fs::create_directories(usb);
            // A move onto the drive, or a copy from it.
            norvik::test::write_file((move ? home : usb) / "a.pdf", "uno");
            const fs::path dest = move ? usb / "Riordinati" : home / "Riordinati";
            const auto out = copy_batch_task({{(move ? home : usb) / "a.pdf", "a.pdf", "a.pdf"}}, dest);
            ASSERT_EQ(out.files.size(), 1u);
            // The copy task leaves originals alone, so the second half of a move is done by hand.
            if (move) fs::remove(home / "a.pdf");
            const auto& f = out.files[0];
            const std::vector<UndoDocument> docs{{1, f.source, dest / f.name, f.sha256, f.size}};

            fs::remove_all(usb);  // what is left of the drive's folder after it went
            fs::create_directories(usb);
            if (c.other_files) norvik::test::write_file(usb / "leggimi.txt", "x");
            // Filled in by hand, so the cases need no real mount and no change to the system's own
            // table.
            DriveTable drives;
            if (c.listed) drives.listed.push_back(usb);
            if (c.mounted) drives.mounted.insert(usb.native());

            const auto r = restore_files_task(dest, docs, 0, move, CopyRemoval::Delete, drives);
            const std::string label = c.name + (move ? " (move)" : " (copy)");
            ASSERT_EQ(r.kept.size(), 1u) << label;
            // The retry flag is what keeps the operation open for a later undo, when the drive may
            // be back.
            EXPECT_EQ(r.retry, c.unreachable) << label << ": " << r.kept[0].reason;
            EXPECT_EQ(r.kept[0].reason.find(reach) != std::string::npos, c.unreachable) << label << ": " << r.kept[0].reason;
            // Only a copy that is really gone closes its document.
            EXPECT_EQ(r.leaving.empty(), c.unreachable || !move) << label;
            fs::remove_all(dest);
        }
    }
}

// A drive unmounted for real, in a mount namespace of the test's own: a
// folder bind-mounted at /mnt/usb stands for the stick. After a plain umount
// its mount folder stays, empty, and the undo of a move onto it waits for the
// drive; with the drive back, the same undo puts the file back.
TEST(UndoDrive, AnUnmountedDriveKeepsTheMoveOpenForReal) {
    norvik::test::TempDir dir("norvik-umount");
    const fs::path home = dir / "casa";
    const fs::path stick = dir / "chiavetta";
    fs::create_directories(home);
    fs::create_directories(stick);
    norvik::test::write_file(home / "a.pdf", "uno");
    // A child process takes the mounts on itself, so the namespace it enters and whatever it
    // mounts end with it and the test runner's own view never changes.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        set_ui_language(Language::it);
        // The child reports through its exit status, because a gtest check would carry on the
        // runner inside it. From 100 up the environment refused something and the parent skips; 1
        // to 4 mean that the undo misbehaved.
        if (!norvik::test::enter_own_mount_namespace()) ::_exit(100);
        // An empty /mnt of this namespace alone, and the stick in it.
        if (::mount("norvik-mnt", "/mnt", "tmpfs", 0, nullptr) != 0) ::_exit(102);
        const fs::path usb = "/mnt/usb";
        fs::create_directory(usb);
        // A bind mount makes the folder "chiavetta" appear at the drive's place. Its content
        // survives the unmounting, as that of a stick would.
        if (::mount(stick.c_str(), usb.c_str(), nullptr, MS_BIND, nullptr) != 0) ::_exit(103);
        const fs::path dest = usb / "Riordinati";
        const auto out = copy_batch_task({{home / "a.pdf", "a.pdf", "a.pdf"}}, dest);
        if (out.files.size() != 1) ::_exit(1);
        fs::remove(home / "a.pdf");
        const auto& f = out.files[0];
        const std::vector<UndoDocument> docs{{1, f.source, dest / f.name, f.sha256, f.size}};
        // From here "/mnt/usb" is the empty folder beneath the mount, so the copy cannot be seen
        // although it still exists.
        if (::umount(usb.c_str()) != 0) ::_exit(104);

        const auto r = restore_files_task(dest, docs, 0, true, CopyRemoval::Delete, current_drive_table());
        // Nothing may be closed while the drive is away: the one document is kept, a retry is
        // asked for and none is leaving the record.
        if (r.kept.size() != 1 || !r.retry || !r.leaving.empty()) ::_exit(2);
        if (r.kept[0].reason.find("Non raggiungo la cartella /mnt/usb/Riordinati") == std::string::npos) ::_exit(3);
        if (::mount(stick.c_str(), usb.c_str(), nullptr, MS_BIND, nullptr) != 0) ::_exit(105);
        // The drive table is read again because the mount has changed since the first try. The
        // documents are the same, which is what a kept operation makes possible.
        const auto back = restore_files_task(dest, docs, 0, true, CopyRemoval::Delete, current_drive_table());
        if (!back.kept.empty() || back.leaving.size() != 1) ::_exit(4);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // A child killed by a signal has no exit status to interpret, so it fails here and is not
    // taken for a skip.
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) >= 100) GTEST_SKIP() << "no mount namespace here (" << WEXITSTATUS(status) << ")";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the move failed, 2: the operation was closed, 3: another reason, "
                                         "4: not put back with the drive in";
    // The file was put back under "casa", an ordinary folder outside the child's mounts, so the
    // parent can read it too.
    EXPECT_EQ(norvik::test::read_file(home / "a.pdf"), "uno");
}

TEST(RunTexts, ShortNamesAndFoldersForDisplay) {
    EXPECT_EQ(short_display_name("breve.pdf", 40), "breve.pdf");
    const std::string sixty = std::string(56, 'a') + ".pdf";
    const std::string shortened = short_display_name(sixty, 40);
    // The limit counts characters: 31 letters, the ellipsis and the 8 of "aaaa.pdf" make 40,
    // although the ellipsis takes three bytes. The literal is split after it because the
    // hexadecimal escape would otherwise swallow the letters a that follow.
    EXPECT_EQ(shortened, std::string(31, 'a') + "\xE2\x80\xA6" + "aaaa.pdf");
    struct Case {
        std::string path;
        std::string want;
    };
    // A last folder made of digits alone says little, so its parent is shown with it:
    // "Fatture/2024", "Lavoro/03". With a hyphen, as in "2024-03", it stands by itself. For
    // "/2024" the parent is the root, and joining "/" and "2024" with a slash gives "//2024".
    for (const auto& c : std::vector<Case>{{"/home/u/Scrivania/Fatture", "Fatture"},
                                           {"/media/u/USB/Riordinati/Fatture/2024", "Fatture/2024"},
                                           {"/srv/Lavoro/03", "Lavoro/03"},
                                           {"/srv/Lavoro/2024-03", "2024-03"},
                                           {"/2024", "//2024"},
                                           {"2024", "2024"},
                                           {"/", "/"}}) {
        EXPECT_EQ(path_for_display(c.path), c.want) << c.path;
    }
}

// The sentence is put together from what the outcome contains: parts for copies removed and files
// restored, a fixed phrase when all is empty, and an addition when the second argument says that
// the history could not be updated.
TEST(RunTexts, TheUndoSummary) {
    LanguageOverride lang(Language::it);
    RestoreOutcome o;
    EXPECT_EQ(undo_summary(o, false), "Fatto: non c'era più niente da togliere.");
    o.removed = {"a"};
    o.restored = {"b"};
    EXPECT_EQ(undo_summary(o, true),
              "Fatto: ho tolto la copia e ho rimesso un file al suo posto. Però non sono riuscita ad aggiornare lo storico.");
    o = {};
    // A single kept file is named with its reason; with two the message gives just the number and
    // points to the history.
    o.kept = {{"x.pdf", "perché sì"}};
    EXPECT_EQ(undo_summary(o, false), "Non ho tolto niente. x.pdf: perché sì");
    // Laid over the Italian override, and undone before it when the test ends, as objects of a
    // scope are destroyed in reverse order.
    LanguageOverride en(Language::en);
    o.kept.push_back({"y.pdf", "no"});
    EXPECT_EQ(undo_summary(o, false), "I didn't remove anything: I left 2 files where they are (check the history).");
}

TEST_F(Run, ThePreviewCommands) {
    const auto a = file("a.pdf", "uno");
    wait_with({a});
    // No character of this name can be used for a folder, so the preview shows the fallback
    // "Documenti", the same place a confirmation would need to agree on.
    auto dest_json = run(preview_destination(*ctx, 7, Category::fatture, "<>:"));
    ASSERT_TRUE(dest_json);
    EXPECT_EQ((*dest_json)["dir"], (desktop / "Documenti").string());
    EXPECT_TRUE((*dest_json)["warning"].is_null());
    EXPECT_EQ(run(preview_destination(*ctx, 8, Category::fatture, "x")).error(),
              "Questo riordino non è più valido: trascina di nuovo i file sulla zirla.");
    run(cancel_batch(*ctx, 8));  // a page left from an older batch
    // A cancel that names another batch does nothing, so an old page closing late cannot throw
    // away the batch that replaced it.
    EXPECT_TRUE(run(ctx->pending.copy()));
    run(cancel_batch(*ctx, 7));
    EXPECT_FALSE(run(ctx->pending.copy()));
    // The bubble need not be closed by the time cancel_batch returns, so the check waits for it.
    // One closing is expected, none for the cancel that was ignored.
    EXPECT_TRUE(norvik::test::wait_until([&] { return pet.closes() == 1; }, std::chrono::seconds(10)));
    // No batch is an ordinary state for the page, answered with a JSON null.
    EXPECT_TRUE(run(pending_batch_json(*ctx)).is_null());
}

TEST_F(Run, DropsAreAdmittedOnlyForHandedOverPaths) {
    const auto a = file("a.pdf", "uno");
    std::vector<fs::path> offered;
    ctx->neighbours.offer_pdf_from_images = [&](std::vector<fs::path> p) { offered = std::move(p); };
    ctx->neighbours.is_accepted_path = [&](const fs::path& p) { return p != docs / "estraneo.pdf"; };
    // One path that was not handed over is enough to refuse the whole drop, the accepted a
    // included. The returned text is the message for the user, and an empty result means that
    // there was no objection.
    const auto refused = drop_files(ctx, {a, docs / "estraneo.pdf"});
    ASSERT_TRUE(refused);
    EXPECT_EQ(*refused, "Uso solo i file che mi trascini o che scegli tu.");
    // A drop made of images alone goes to the offer of a PDF, and capital letters in the
    // extensions make no difference.
    EXPECT_FALSE(drop_files(ctx, {docs / "foto.PNG", docs / "b.JPEG"}));
    EXPECT_EQ(offered.size(), 2u);
    // There is no reading under way after these drops, so there is nothing to stop and the answer
    // is false.
    EXPECT_FALSE(stop_reading(*ctx));
}

}  // namespace
}  // namespace norvik::organizer::test
