// Showing and taking back made PDFs: only unchanged, into the real Trash or,
// in a portable run, deleted; every refusal leaves the file where it is.
#include <gtest/gtest.h>

#include "extract/doc_fixtures.h"
#include "pdftools/pdf_fixtures.h"
#include "pdftools/run/tool_commands.h"
#include "pdftools/run_fixture.h"
#include "support/log_capture.h"

namespace norvik::pdftools {
namespace {
namespace fs = std::filesystem;
using test::run_task;

// Each test makes a PDF through the real combine command, then calls undo or show on it and checks
// three things: the message, the file on disk and the entry in `tools->created`.
class UndoTest : public test::PdfToolsFixture {
protected:
    // A PDF made through the command, as the page makes one.
    fs::path make_one(const fs::path& folder) {
        // The one-page originals lie in the same folder as the result and must be handed over
        // before the command runs, since the tools work with the paths held in `accepted`. They
        // are written again on each call, so a folder can be used twice.
        test::make_pdf(folder / "a.pdf", 1);
        test::make_pdf(folder / "b.pdf", 1);
        hand_over(folder / "a.pdf");
        hand_over(folder / "b.pdf");
        const auto r = run_task(runtime, pdf_combine(*tools, {(folder / "a.pdf").string(), (folder / "b.pdf").string()}));
        EXPECT_TRUE(r) << r.error();
        // A failed combine is reported by the EXPECT above and gives an empty path, because ASSERT
        // cannot be used in a function that returns a value.
        return r ? fs::path(std::string((*r)["path"])) : fs::path();
    }
    // Runs the command to its end and turns its result into a plain string on success or on error,
    // so tests can compare either side directly.
    std::expected<std::string, std::string> undo(const fs::path& p) {
        auto r = run_task(runtime, pdf_undo(*tools, p.string()));
        if (!r) return std::unexpected(r.error());
        return std::string(*r);
    }

    const std::string changed = "Il PDF è stato modificato dopo la creazione: resta dov'è.";
    const std::string gone = "Il PDF non c'è più: è già stato spostato o eliminato.";
    const std::string not_made = "Questo PDF non è stato creato in questa sessione: resta dov'è.";
};

TEST_F(UndoTest, AnUnchangedPdfGoesToTheTrashOnce) {
    const fs::path pdf = make_one(dir.path());
    // Read before the undo, as the file is no longer at this path afterwards.
    const std::string bytes = test::read_file(pdf);
    test::LogCapture log({"norvik_lib::pdftools::run"});
    EXPECT_EQ(undo(pdf), "PDF spostato nel Cestino.");
    EXPECT_FALSE(fs::exists(pdf));
    EXPECT_EQ(test::read_file(trash_files() / pdf.filename()), bytes);
    EXPECT_TRUE(log.contains("strumenti PDF: tolto " + pdf.string()));
    EXPECT_EQ(tools->created.size(), 0u);
    EXPECT_TRUE(accepted->is_accepted_path(pdf)) << "an undone PDF stays accepted";
    // The first undo dropped the entry from `created`, so the second is refused as a PDF not made
    // here, and not as one that is gone. Being accepted is kept apart from being made, and does
    // not help.
    EXPECT_EQ(undo(pdf).error(), not_made);
    EXPECT_EQ(run_task(runtime, pdf_show(*tools, pdf.string(), false)).error(),
              "Questo PDF non è stato creato in questa sessione.");
    // The Trash is shared by the whole process, and the portable test expects no file of its PDF's
    // name there, so the copy is cleared away.
    fs::remove(trash_files() / pdf.filename());
}

TEST_F(UndoTest, APortableRunDeletesItInstead) {
    portable = true;
    const fs::path pdf = make_one(dir.path());
    EXPECT_EQ(undo(pdf), "PDF eliminato.");
    EXPECT_FALSE(fs::exists(pdf));
    EXPECT_FALSE(fs::exists(trash_files() / pdf.filename()));
    // The language is changed after the tools were built and after a first undo, which shows that
    // the message follows the language of the moment.
    set_ui_language(Language::en);
    const fs::path second = make_one(dir.path());
    EXPECT_EQ(undo(second), "PDF deleted.");
}

// A demo run keeps to its own folder: a PDF made there from the demo's
// documents is deleted where it lies, and nothing reaches the user's Trash;
// one made beside the user's own files still goes to the Trash.
TEST_F(UndoTest, InADemoRunAPdfMadeInsideTheDemoFolderIsDeletedThere) {
    const fs::path demo = dir / "Norvik-demo" / "data" / "Documenti";
    const fs::path drop = demo / "Da riordinare";
    const fs::path own = dir / "Desktop";
    fs::create_directories(drop);
    fs::create_directories(own);
    // The folder is captured by value, so the hook stays valid on its own, whatever happens to the
    // local variable.
    tools->demo_folder = [demo] { return std::optional(demo); };
    const struct {
        const char* what;
        fs::path folder;
        Language language;
        std::string said;
        bool trashed;
    } cases[] = {
        {"the demo's documents", drop, Language::it, "PDF eliminato.", false},
        {"the demo's documents, in English", drop, Language::en, "PDF deleted.", false},
        {"the user's own files", own, Language::it, "PDF spostato nel Cestino.", true},
    };
    // The Trash names a file anew when its name is taken there: it is found by its bytes.
    const auto trashed_copy = [](const std::string& bytes) -> std::optional<fs::path> {
        // With an error code, a Trash folder that does not exist yet gives an empty loop instead
        // of an exception. That can happen here, since the first two cases put nothing in it.
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(trash_files(), ec)) {
            if (test::read_file(entry.path()) == bytes) return entry.path();
        }
        return std::nullopt;
    };
    for (const auto& c : cases) {
        set_ui_language(c.language);
        const fs::path pdf = make_one(c.folder);
        const std::string bytes = test::read_file(pdf);
        // Proves that these bytes are not in the Trash beforehand, so a copy found after the undo
        // can only have come from it.
        ASSERT_FALSE(trashed_copy(bytes)) << c.what;
        EXPECT_EQ(undo(pdf), c.said) << c.what;
        EXPECT_FALSE(fs::exists(pdf)) << c.what;
        const auto copy = trashed_copy(bytes);
        EXPECT_EQ(copy.has_value(), c.trashed) << c.what;
        // Removes the copy under whatever name the Trash gave it, so that it cannot be found by a
        // later test.
        if (copy) fs::remove(*copy);
    }
}

TEST_F(UndoTest, AChangedMovedOrReplacedPdfStays) {
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> change;
        std::string message;
        bool file_stays;
    };
    // Each change runs between making the PDF and undoing it. The first two alter the content, one
    // with a new size and one with the same size; the next two take the file from its path; the
    // last keeps the bytes readable there but through a link.
    const std::vector<Case> cases{
        {"edited and saved", [](const fs::path& p) { test::write_file(p, test::read_file(p) + "%commento\n"); },
         changed, true},
        {"one byte changed in place",
         [](const fs::path& p) {
             std::string b = test::read_file(p);
             // Flipping one bit keeps the length, so a check of the size alone would miss it; a
             // byte 0x41, for example, becomes 0x61.
             b[b.size() / 2] ^= 0x20;
             test::write_file(p, b);
         },
         changed, true},
        {"deleted", [](const fs::path& p) { fs::remove(p); }, gone, false},
        {"moved elsewhere", [](const fs::path& p) { fs::rename(p, p.parent_path() / "spostato.bin"); }, gone, false},
        // The same bytes behind a link are not the file that was made.
        {"replaced by a link to a copy",
         [](const fs::path& p) {
             fs::copy_file(p, p.parent_path() / "copia.bin");
             fs::remove(p);
             fs::create_symlink(p.parent_path() / "copia.bin", p);
         },
         changed, true},
    };
    for (const auto& c : cases) {
        // A new folder for each case keeps leftovers such as "spostato.bin" and "copia.bin" away
        // from the next one.
        test::TempDir folder;
        const fs::path pdf = make_one(folder.path());
        c.change(pdf);
        EXPECT_EQ(undo(pdf).error(), c.message) << c.what;
        // symlink_status looks at the name itself and does not follow a link, so the link counts
        // as still there in its own right and not through its target.
        EXPECT_EQ(fs::exists(fs::symlink_status(pdf)), c.file_stays) << c.what;
        // Unlike a successful undo, a refusal keeps the entry, even when the file is gone.
        EXPECT_TRUE(tools->created.find(pdf)) << c.what << ": the entry stays";
    }
}

TEST_F(UndoTest, ShowOpensOrRevealsOnlyMadePdfs) {
    const fs::path pdf = make_one(dir.path());
    // The doubled slash names the same file in other letters. The command must still match it to
    // the made PDF, and the recorded path below is the usual spelling, not the one given.
    const std::string respelled = dir.path().string() + "//" + pdf.filename().string();
    EXPECT_EQ(run_task(runtime, pdf_show(*tools, respelled, false)).value(), nullptr);
    EXPECT_EQ(run_task(runtime, pdf_show(*tools, pdf.string(), true)).value(), nullptr);
    // One entry in each list shows that `false` went only to shell_open and `true` only to the
    // file manager.
    EXPECT_EQ(opened, std::vector<std::string>{pdf.string()});
    EXPECT_EQ(revealed, std::vector<std::string>{pdf.string()});
    // A dropped PDF was not made here: nothing is opened, moved or deleted.
    hand_over(dir / "a.pdf");
    // "a.pdf" is one of the originals: it is accepted and sits beside the made PDF, yet it has no
    // entry in `created`, which is what both commands ask for.
    EXPECT_EQ(run_task(runtime, pdf_show(*tools, (dir / "a.pdf").string(), false)).error(),
              "Questo PDF non è stato creato in questa sessione.");
    EXPECT_EQ(undo(dir / "a.pdf").error(), not_made);
    EXPECT_TRUE(fs::exists(dir / "a.pdf"));
    // A made PDF that vanished cannot be opened from here.
    fs::rename(pdf, dir / "altrove.pdf");
    test::LogCapture log({"norvik_lib::pdftools::run"});
    EXPECT_EQ(run_task(runtime, pdf_show(*tools, pdf.string(), false)).error(),
              "Impossibile aprirlo da qui: è accanto agli originali, in " + dir.path().string() + ".");
    EXPECT_TRUE(log.contains("strumenti PDF, " + pdf.string() + ": "));
}

// Where nothing can open or show it, the card's folder, which it names alone
// ("nella cartella Documenti"), is named by its whole path.
TEST_F(UndoTest, APdfThatCannotBeShownIsNamedByItsWholeFolder) {
    const fs::path folder = dir / "Desktop" / "Documenti";
    fs::create_directories(folder);
    const fs::path pdf = make_one(folder);
    const auto refuse = [](const fs::path&) -> std::expected<void, std::string> {
        return std::unexpected(std::string("nessun gestore di file"));
    };
    // The neighbours are replaced on the built tools, after the PDF was made, so that only the
    // showing meets the refusals.
    tools->neighbours.shell_open = refuse;
    tools->neighbours.tidy.reveal_in_explorer = refuse;
    const struct {
        Language language;
        bool reveal;
        std::string said;
    } cases[] = {
        {Language::it, true, "Impossibile aprirlo da qui: è accanto agli originali, in " + folder.string() + "."},
        {Language::it, false, "Impossibile aprirlo da qui: è accanto agli originali, in " + folder.string() + "."},
        {Language::en, true, "It can't be opened from here: it's next to the originals, in " + folder.string() + "."},
    };
    // The same PDF serves all cases, because a failed show neither moves it nor drops its entry:
    // each later case would otherwise get the message for a PDF not made here.
    for (const auto& c : cases) {
        set_ui_language(c.language);
        EXPECT_EQ(run_task(runtime, pdf_show(*tools, pdf.string(), c.reveal)).error(), c.said);
    }
    EXPECT_TRUE(fs::exists(pdf));
}

// Some file systems have no Trash: the PDF stays, nothing is deleted instead.
TEST_F(UndoTest, WithoutATrashThePdfStays) {
    const fs::path shm = "/dev/shm";
    if (!fs::is_directory(shm)) GTEST_SKIP() << "no /dev/shm here";
    // The process id in the name keeps test runs going on at the same time out of each other's
    // folder.
    const fs::path folder = shm / ("norvik-undo-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const fs::path pdf = make_one(folder);
    test::LogCapture log({"norvik_lib::pdftools"});
    EXPECT_EQ(undo(pdf).error(), "Impossibile spostarlo nel Cestino: resta dov'è.");
    EXPECT_TRUE(fs::exists(pdf));
    EXPECT_TRUE(log.contains("cestino di " + pdf.string()));
    EXPECT_TRUE(tools->created.find(pdf));
    // This folder is not a TempDir, so nothing else removes it with the originals and the PDF that
    // stayed.
    fs::remove_all(folder);
}

TEST_F(UndoTest, ABrokenJobIsAnInterruptionAndTheEntryStays) {
    // Throws where the usual failure would be a returned error. The exception must end as an
    // ordinary error of the command: the user gets a general message, and the exception's own text
    // goes to the log.
    tools->neighbours.tidy.send_to_recycle_bin = [](const fs::path&) -> std::expected<void, std::string> {
        throw std::runtime_error("il cestino è esploso");
    };
    const fs::path pdf = make_one(dir.path());
    test::LogCapture log({"norvik_lib::pdftools::run"});
    EXPECT_EQ(undo(pdf).error(), "Operazione interrotta: riprova.");
    EXPECT_TRUE(log.contains("annullamento del PDF interrotto: il cestino è esploso"));
    EXPECT_TRUE(fs::exists(pdf));
    EXPECT_TRUE(tools->created.find(pdf));
}

}  // namespace
}  // namespace norvik::pdftools
