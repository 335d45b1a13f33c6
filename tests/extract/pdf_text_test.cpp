#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "extract/doc_fixtures.h"
#include "extract/extract_text.h"
#include "extract/pdf_helper_processes.h"
#include "extract/pdf_helpers.h"
#include "support/log_capture.h"
#include "support/sanitizer.h"
#include "support/temp_dir.h"

namespace norvik::extract {
namespace {

class PdfText : public ::testing::Test {
protected:
    test::TempDir dir{"norvik-pdf"};
    const std::filesystem::path helper = test::pdf_helper_folder();

    std::filesystem::path five_pages() {
        const auto path = dir / "cinque.pdf";
        make_pages(path, 5);
        return path;
    }
    static void make_pages(const std::filesystem::path& path, int n) {
        std::vector<std::vector<std::string>> pages;
        for (int i = 1; i <= n; ++i) pages.push_back({"Pagina " + std::to_string(i)});
        test::make_text_pdf(path, pages);
    }
};

TEST_F(PdfText, ReadsTheTextLayerPageByPage) {
    const auto path = dir / "Fattura.PDF";
    test::make_text_pdf(path, {{"Fattura numero 42", "Totale 1.234,50 euro"}, {"Seconda pagina"}});
    const auto got = extract_text(path, 6000, 2, helper);
    ASSERT_TRUE(got) << got.error().display();
    EXPECT_EQ(got->pages, 2u);
    EXPECT_NE(got->text.find("Fattura numero 42\nTotale 1.234,50 euro"), std::string::npos) << got->text;
    EXPECT_NE(got->text.find("Seconda pagina"), std::string::npos) << got->text;
    EXPECT_EQ(got->text.find('\r'), std::string::npos);
    EXPECT_TRUE(has_enough_text(got->text));
}

// Pages are joined by one LF; an empty page adds one only after some text. Nothing
// of the PDF library's own page marks stays in the text or counts toward max_chars.
TEST_F(PdfText, PagesAreJoinedByOneLineFeed) {
    struct Case {
        const char* what;
        std::vector<std::vector<std::string>> pages;
        std::uint64_t max_chars;
        std::string text;
        std::uint32_t pages_read;
    };
    const Case cases[] = {
        {"two lines, then a page", {{"A", "B"}, {"C"}}, 6000, "A\nB\nC", 2},
        {"an empty first page", {{}, {"C"}}, 6000, "C", 2},
        {"an empty last page", {{"A"}, {}}, 6000, "A\n", 2},
        {"an empty page between", {{"A"}, {}, {"C"}}, 6000, "A\n\nC", 3},
        {"only empty pages", {{}, {}}, 6000, "", 2},
        {"an empty page does not count toward the limit", {{}, {"C"}, {"D"}}, 1, "C", 2},
        {"the page that reaches the limit still counts", {{"AB"}, {"C"}}, 2, "AB", 1},
    };
    for (const auto& c : cases) {
        const auto path = dir / "pagine.pdf";
        test::make_text_pdf(path, c.pages);
        const auto got = extract_text(path, c.max_chars, 5, helper);
        ASSERT_TRUE(got) << c.what;
        EXPECT_EQ(got->text, c.text) << c.what;
        EXPECT_EQ(got->pages, c.pages_read) << c.what;
    }
}

TEST_F(PdfText, StopsAtMaxPages) {
    const auto got = extract_text(five_pages(), 6000, 2, helper);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->pages, 2u);
    EXPECT_NE(got->text.find("Pagina 1"), std::string::npos);
    EXPECT_NE(got->text.find("Pagina 2"), std::string::npos);
    EXPECT_EQ(got->text.find("Pagina 3"), std::string::npos);
}

TEST_F(PdfText, ZeroPagesStillOpensTheDocument) {
    const auto got = extract_text(five_pages(), 6000, 0, helper);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->pages, 0u);
    EXPECT_EQ(got->text, "");

    const auto plain = dir / "chiaro.pdf";
    const auto locked = dir / "chiuso.pdf";
    make_pages(plain, 1);
    test::encrypt_pdf(plain, locked);
    const auto refused = extract_text(locked, 6000, 0, helper);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, ExtractErrorKind::Protected);
}

TEST_F(PdfText, StopsOnThePageThatReachesMaxChars) {
    const auto got = extract_text(five_pages(), 3, 5, helper);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->pages, 1u);
    EXPECT_EQ(got->text, "Pag");
}

TEST_F(PdfText, FewerPagesThanAskedForGiveWhatThereIs) {
    const auto got = extract_text(five_pages(), 6000, 30, helper);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->pages, 5u);
}

TEST_F(PdfText, UnreadableFilesAreDamaged) {
    test::write_file(dir / "foto.pdf", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
    test::write_file(dir / "rotto.pdf", "%PDF-1.7\n1 0 obj\n<< /Type /Catalog /Pages 9 0 R >>\ngarbage without end");
    test::write_file(dir / "vuoto.pdf", "");
    for (const char* name : {"foto.pdf", "rotto.pdf", "vuoto.pdf"}) {
        const auto got = extract_text(dir / name, 6000, 2, helper);
        ASSERT_FALSE(got) << name;
        EXPECT_EQ(got.error().display(), "file danneggiato: il PDF non è leggibile") << name;
    }
}

TEST_F(PdfText, AScanHasNoUsableText) {
    const auto path = dir / "scansione.pdf";
    test::make_scanned_pdf(path, {{"Fattura numero 42 della ditta"}});
    const auto got = extract_text(path, 6000, 2, helper);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->pages, 1u);
    EXPECT_FALSE(has_enough_text(got->text));
}

// A document that outlasts its time budget is stopped rather than holding a worker.
TEST_F(PdfText, OverTheTimeBudgetFailsAsUnreadable) {
    const auto got = extract_text(five_pages(), 6000, 5, helper, std::chrono::seconds(0));
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().display(), "file danneggiato: il PDF non è leggibile");
}

// The budget holds inside a page too: a page that would keep the PDF library busy
// for hours is stopped when the time is up, and the next document reads normally.
TEST_F(PdfText, APageThatNeverEndsIsStoppedAtTheDeadline) {
    const auto path = dir / "moduli.pdf";
    test::make_nested_forms_pdf(path, 40);
    const auto start = std::chrono::steady_clock::now();
    const auto got = extract_text(path, 6000, 2, helper, std::chrono::seconds(2));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().display(), "file danneggiato: il PDF non è leggibile");

    const auto next = extract_text(five_pages(), 6000, 5, helper);
    ASSERT_TRUE(next) << next.error().display();
    EXPECT_EQ(next->pages, 5u);
}

// Opening a document counts toward its budget as well.
TEST_F(PdfText, OpeningCountsTowardTheBudget) {
    const auto path = dir / "spazzatura.pdf";
    test::make_slow_garbage_pdf(path);
    const auto start = std::chrono::steady_clock::now();
    const auto got = extract_text(path, 6000, 2, helper, std::chrono::seconds(2));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().display(), "file danneggiato: il PDF non è leggibile");
}

// A damaged file must never grow the helper until the system swaps: every
// helper runs with its address space bounded (past it the document is read as
// unreadable, as for a helper that dies).
TEST_F(PdfText, TheHelperRunsWithItsMemoryBounded) {
    if (test::kAddressSanitizer) GTEST_SKIP() << "the memory checker's shadow takes more address space than the bound";
    ASSERT_TRUE(extract_text(five_pages(), 6000, 5, helper));
    const auto helpers = test::helper_processes();
    ASSERT_FALSE(helpers.empty());
    for (const auto& h : helpers) {
        std::ifstream limits("/proc/" + std::to_string(h.pid) + "/limits");
        std::string line;
        std::string address_space;
        while (std::getline(limits, line)) {
            if (line.starts_with("Max address space")) address_space = line;
        }
        std::istringstream fields(address_space.substr(std::string("Max address space").size()));
        std::string soft, hard;
        fields >> soft >> hard;
        EXPECT_EQ(soft, std::to_string(kPdfHelperMemory)) << address_space;
        EXPECT_EQ(hard, std::to_string(kPdfHelperMemory)) << address_space;
    }
}

// A helper that dies, answers nonsense or cannot start never takes the program
// along: the document is unreadable, or the PDF library is missing.
TEST_F(PdfText, AFailingHelperMakesTheDocumentUnreadable) {
    struct Case {
        const char* what;
        std::optional<std::string> script;  // none: no helper at all
        std::string display;
        std::string log;
    };
    const Case cases[] = {
        {"it dies", "exit 3", "file danneggiato: il PDF non è leggibile", "codice di uscita 3"},
        {"it is killed", "kill -SEGV $$", "file danneggiato: il PDF non è leggibile", "segnale 11 (SEGV)"},
        {"it answers nonsense", "head -c 9 /dev/zero >&0; exec cat >/dev/null", "file danneggiato: il PDF non è leggibile",
         "risposta non valida"},
        {"it answers too much", "printf '\\377\\377\\377\\377\\377\\377\\377\\177' >&0; exec cat >/dev/null",
         "file danneggiato: il PDF non è leggibile", "messaggio troppo lungo"},
        {"it never answers", "exec cat >/dev/null", "file danneggiato: il PDF non è leggibile", "tempo esaurito"},
        {"there is none", std::nullopt, "errore poppler: impossibile avviare ", ""},
    };
    const auto path = five_pages();
    int n = 0;
    for (const auto& c : cases) {
        const auto folder = dir / ("finto-" + std::to_string(++n));
        if (c.script) test::fake_helper(folder, *c.script);
        test::LogCapture logs({"norvik_lib::extract"});
        const auto got = extract_text(path, 6000, 2, folder, std::chrono::seconds(3));
        ASSERT_FALSE(got) << c.what;
        EXPECT_TRUE(got.error().display().starts_with(c.display)) << c.what << ": " << got.error().display();
        EXPECT_TRUE(logs.contains(c.log)) << c.what << ": " << logs.text();
    }
    for (const char state : test::helper_states()) EXPECT_NE(state, 'Z');
}

// A reader ended by someone else (a kill from a task manager, the system
// short of memory) says nothing of the document: the reading is tried once
// more in a new reader, and when that one is ended too the reading stopped,
// which is no damaged file. A reader that crashed on the document is not
// tried again.
TEST_F(PdfText, AReaderEndedFromOutsideIsReplacedOnce) {
    struct Case {
        const char* what;
        std::string first, then;  // what the first reader does, and every later one
        std::string display;      // empty: the text is read
        int starts;
    };
    const std::string real = "exec '" + (helper / kPdfHelperName).string() + "'";
    const Case cases[] = {
        {"killed once", "kill -KILL $$", real, "", 2},
        {"terminated once", "kill -TERM $$", real, "", 2},
        {"killed every time", "kill -KILL $$", "kill -KILL $$", "lettura interrotta: il lettore è stato fermato", 2},
        {"crashed on the document", "kill -SEGV $$", real, "file danneggiato: il PDF non è leggibile", 1},
    };
    const auto path = five_pages();
    int n = 0;
    for (const auto& c : cases) {
        const auto folder = dir / ("fermato-" + std::to_string(++n));
        const auto starts = folder / "avvii";
        test::fake_helper(folder, "echo x >> '" + starts.string() + "'\n"
                            "if [ \"$(wc -l < '" + starts.string() + "')\" -gt 1 ]; then " + c.then + "; fi\n" + c.first);
        test::LogCapture logs({"norvik_lib::extract"});
        const auto got = extract_text(path, 6000, 5, folder, std::chrono::seconds(20));
        if (c.display.empty()) {
            ASSERT_TRUE(got) << c.what << ": " << got.error().display();
            EXPECT_EQ(got->pages, 5u) << c.what;
        } else {
            ASSERT_FALSE(got) << c.what;
            EXPECT_EQ(got.error().display(), c.display) << c.what << ": " << logs.text();
        }
        std::ifstream lines(starts);
        EXPECT_EQ(std::count(std::istreambuf_iterator<char>(lines), {}, '\n'), c.starts) << c.what;
    }
    for (const char state : test::helper_states()) EXPECT_NE(state, 'Z');
}

// Idle readers ended from outside between two documents are not lent again.
TEST_F(PdfText, IdleReadersEndedFromOutsideAreNotLent) {
    ASSERT_TRUE(extract_text(five_pages(), 6000, 5, helper));
    const auto idle = test::helper_processes();
    ASSERT_FALSE(idle.empty());
    for (const auto& h : idle) ::kill(static_cast<pid_t>(h.pid), SIGKILL);
    const auto got = extract_text(five_pages(), 6000, 5, helper);
    ASSERT_TRUE(got) << got.error().display();
    EXPECT_EQ(got->pages, 5u);
}

// The tidy-up, a chat attachment and the PC search may read PDFs at the same time;
// each reading has its own Poppler document, so no lock is shared between them.
TEST_F(PdfText, ReadingsOnSeveralThreadsAgree) {
    const auto path = five_pages();
    const auto expected = extract_text(path, 6000, 5, helper);
    ASSERT_TRUE(expected);
    std::vector<std::string> texts(8);
    {
        std::vector<std::jthread> threads;
        for (std::size_t t = 0; t < texts.size(); ++t) {
            threads.emplace_back([&, t] {
                for (int round = 0; round < 5; ++round) {
                    const auto got = extract_text(path, 6000, 5, helper);
                    texts[t] = got ? got->text : "errore";
                    if (!got || got->text != expected->text) return;
                }
            });
        }
    }
    for (const auto& text : texts) EXPECT_EQ(text, expected->text);
    // The helpers the burst started are ended, but for the few kept for the next document.
    const auto states = test::helper_states();
    EXPECT_LE(states.size(), 2u);
    for (const char state : states) EXPECT_NE(state, 'Z');
}

}  // namespace
}  // namespace norvik::extract
