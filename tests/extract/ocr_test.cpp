#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "core/language.h"
#include "extract/doc_fixtures.h"
#include "extract/ocr/image_prep.h"
#include "extract/ocr/ocr.h"
#include "extract/pdf_helper_processes.h"
#include "extract/pdf_helpers.h"
#include "support/temp_dir.h"
#include "support/thread_facts.h"

namespace norvik::extract {
namespace {

// Stands in for Tesseract: answers from a script and notes what it was given.
// Page readers may call it from several threads at once.
class ScriptedEngine : public OcrEngine {
public:
    struct Call {
        std::uint32_t width, height, dpi;
        std::array<std::uint8_t, 3> first_pixel;
        std::string tag;
        std::string thread_name;
        std::size_t stack_size;
    };

    std::expected<std::vector<std::string>, std::string> installed = std::vector<std::string>{"en", "it"};
    std::vector<std::expected<std::string, std::string>> answers;
    // Which answer an image gets: by default the n-th call's the n-th.
    std::function<std::size_t(std::uint32_t height)> answer_for;
    bool throw_instead = false;
    std::function<void()> before_answer;  // runs in every recognition
    std::vector<Call> calls;
    int readers_opened = 0;

    std::expected<std::vector<std::string>, std::string> installed_languages() override { return installed; }

    std::expected<std::unique_ptr<OcrReader>, std::string> open_reader(std::string_view tag) override {
        {
            std::lock_guard lock(mutex_);
            ++readers_opened;
        }
        return OcrEngine::open_reader(tag);
    }

    std::expected<std::string, std::string> recognize_rgb(const std::vector<std::uint8_t>& rgb, std::uint32_t width,
                                                          std::uint32_t height, std::uint32_t dpi,
                                                          std::string_view tag) override {
        const auto thread = test::current_thread_facts();
        std::size_t answer = 0;
        {
            std::lock_guard lock(mutex_);
            calls.push_back({width, height, dpi, {rgb.at(0), rgb.at(1), rgb.at(2)}, std::string(tag), thread.name,
                             thread.stack_size});
            answer = answer_for ? answer_for(height) : calls.size() - 1;
        }
        if (before_answer) before_answer();
        if (throw_instead) throw std::runtime_error("boom");
        if (answer >= answers.size()) return std::string();
        return answers[answer];
    }

    std::string_view name() const override { return "Prova"; }

private:
    std::mutex mutex_;
};

OcrImage solid(std::uint32_t w, std::uint32_t h, std::array<std::uint8_t, 4> rgba) {
    OcrImage image;
    image.width = w;
    image.height = h;
    image.pixels.resize(static_cast<std::size_t>(w) * h * 4);
    for (std::size_t i = 0; i < image.pixels.size(); i += 4) std::copy(rgba.begin(), rgba.end(), image.pixels.begin() + i);
    return image;
}

TEST(OcrLanguageCode, KeepsTheFirstSubtag) {
    struct Case {
        const char* tag;
        std::optional<OcrLanguage> lang;
    };
    const Case cases[] = {{"it-IT", OcrLanguage::It}, {" EN_us ", OcrLanguage::En}, {"en", OcrLanguage::En},
                          {"ita", std::nullopt},      {"de-DE", std::nullopt},      {"", std::nullopt},
                          {"-it", std::nullopt},      {"It", OcrLanguage::It}};
    for (const auto& c : cases) EXPECT_EQ(ocr_language_code(c.tag), c.lang) << c.tag;
}

TEST(OcrSupportedLanguages, ConfiguredOrderAmongTheInstalled) {
    using L = OcrLanguage;
    const std::vector<L> both{L::It, L::En};
    EXPECT_EQ(ocr_supported_languages({"it", "en"}, both), both);
    EXPECT_EQ(ocr_supported_languages({"en", "it"}, both), (std::vector<L>{L::En, L::It}));
    EXPECT_EQ(ocr_supported_languages({"de"}, both), std::vector<L>{});
    EXPECT_EQ(ocr_supported_languages({}, {L::En}), std::vector<L>{L::En});
    EXPECT_EQ(ocr_supported_languages({"it-IT", "it", "en"}, {L::En}), std::vector<L>{L::En});
}

TEST(OcrProbe, ItalianFirstOtherLanguagesIgnored) {
    ScriptedEngine engine;
    engine.installed = std::vector<std::string>{"deu", "en", "osd", "it"};
    const auto probe = ocr_probe(engine);
    ASSERT_EQ(probe.size(), 2u);
    EXPECT_EQ(probe[0].language, OcrLanguage::It);
    EXPECT_EQ(probe[0].tag, "it");
    EXPECT_EQ(probe[1].language, OcrLanguage::En);

    engine.installed = std::unexpected(std::string("nessuna cartella"));
    EXPECT_TRUE(ocr_available_languages(engine).empty());
}

TEST(RunOcrThread, RefusesBeforeStartingAThread) {
    ScriptedEngine engine;
    auto got = run_ocr_thread(OcrImage{}, {OcrLanguage::It}, engine);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().display(), "immagine non valida: 0×0 con 0 byte");

    engine.installed = std::vector<std::string>{"deu"};
    got = run_ocr_thread(solid(4, 4, {0, 0, 0, 255}), {OcrLanguage::It}, engine);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind, OcrErrorKind::EngineUnavailable);

    engine.installed = std::vector<std::string>{"it"};
    got = run_ocr_thread(solid(4, 4, {0, 0, 0, 255}), {OcrLanguage::En}, engine);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().display(), "lingue OCR non installate: [En]");
    EXPECT_TRUE(engine.calls.empty());
}

TEST(RunOcrThread, RecognisesOnItsOwnSmallThreadInTheFirstInstalledLanguage) {
    ScriptedEngine engine;
    engine.installed = std::vector<std::string>{"en"};
    engine.answers = {std::string("riga uno\nriga due")};
    const auto got = run_ocr_thread(solid(8, 8, {10, 20, 30, 255}), {OcrLanguage::It, OcrLanguage::En}, engine);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, "riga uno\nriga due");
    ASSERT_EQ(engine.calls.size(), 1u);
    EXPECT_EQ(engine.calls[0].tag, "en");
    EXPECT_EQ(engine.calls[0].thread_name, "norvik-ocr");
    EXPECT_GE(engine.calls[0].stack_size, kOcrThreadStack);
    EXPECT_LT(engine.calls[0].stack_size, 2 * kOcrThreadStack);
}

TEST(RunOcrThread, EngineFailuresAndCrashesAreFailed) {
    ScriptedEngine engine;
    engine.answers = {std::unexpected(std::string("niente"))};
    auto got = run_ocr_thread(solid(2, 2, {0, 0, 0, 255}), {OcrLanguage::It}, engine);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().display(), "OCR non riuscito: Prova (it): niente");

    engine.throw_instead = true;
    got = run_ocr_thread(solid(2, 2, {0, 0, 0, 255}), {OcrLanguage::It}, engine);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().display(), "OCR non riuscito: thread OCR interrotto");
}

TEST(ImagePrep, LargePicturesAreScaledDownByAreaAverage) {
    ScriptedEngine engine;
    ASSERT_TRUE(run_ocr_thread(solid(3000, 1000, {0, 0, 0, 255}), {OcrLanguage::It}, engine));
    EXPECT_EQ(engine.calls.at(0).width, 2600u);
    EXPECT_EQ(engine.calls.at(0).height, 866u);

    // A 4×1 row of black, white, black, white averaged into 2×1 grey pixels.
    OcrImage row = solid(4, 1, {0, 0, 0, 255});
    for (int x : {1, 3}) std::fill_n(row.pixels.begin() + x * 4, 3, 255);
    const OcrImage half = fit_image(row, 2);
    ASSERT_EQ(half.width, 2u);
    EXPECT_EQ(half.pixels[0], 128);  // (0 + 255 + 1) / 2
    EXPECT_EQ(half.pixels[4], 128);
    EXPECT_EQ(fit_image(row, 4).pixels, row.pixels);
}

TEST(ImagePrep, TransparencyIsLaidOnWhite) {
    EXPECT_EQ(on_white(200, 128), 227);
    EXPECT_EQ(on_white(100, 128), 177);
    EXPECT_EQ(on_white(50, 128), 152);
    EXPECT_EQ(on_white(17, 0), 255);
    EXPECT_EQ(on_white(17, 255), 17);
    EXPECT_EQ(opaque_rgb(solid(1, 1, {200, 100, 50, 128})), (std::vector<std::uint8_t>{227, 177, 152}));
}

TEST(PageRenderSize, TwoHundredDpiAtMost2600Pixels) {
    struct Case {
        double w, h;
        std::uint32_t pw, ph;
    };
    const Case cases[] = {{595, 842, 1653, 2339}, {842, 1191, 1838, 2600}, {0, 0, 3, 3}, {1191, 842, 2600, 1838}};
    for (const auto& c : cases) {
        const auto size = page_render_size(c.w, c.h);
        EXPECT_EQ(size.width, c.pw) << c.w << "x" << c.h;
        EXPECT_EQ(size.height, c.ph) << c.w << "x" << c.h;
    }
}

TEST(OcrErrorMessage, UserTextsInBothLanguages) {
    LanguageOverride it(Language::it);
    EXPECT_EQ(ocr_error_message(OcrErrorKind::EngineUnavailable), "il riconoscimento del testo non c'è su questo computer");
    EXPECT_EQ(ocr_error_message(OcrErrorKind::Pdf), "conversione delle pagine in immagini non riuscita");
    EXPECT_EQ(ocr_error_message(OcrErrorKind::Failed), "il riconoscimento del testo non ha funzionato");
    LanguageOverride en(Language::en);
    EXPECT_EQ(ocr_error_message(OcrErrorKind::InvalidImage), "text recognition didn't work");
    EXPECT_EQ(ocr_error_message(OcrErrorKind::Pdf), "the pages couldn't be converted to images");
}

class OcrPdf : public ::testing::Test {
protected:
    test::TempDir dir{"norvik-ocr"};
    ScriptedEngine engine;
    std::filesystem::path pdf = dir / "pagine.pdf";

    // Small pages: the loop is what these tests look at, and every page is
    // rendered at 200 dpi, where an A4 page is four million pixels. Each page is
    // 50 pixels taller than the one before, so the engine answers each page with
    // its own answer however many readers read them at once.
    void SetUp() override {
        test::make_text_pdf(pdf, {{"uno"}, {"due"}, {"tre"}}, 144, 144, 18);
        engine.answer_for = [](std::uint32_t height) { return (height - 375) / 50; };
    }

    std::expected<OcrPdfText, OcrError> run(std::uint64_t max_chars, std::uint32_t max_pages,
                                            std::chrono::seconds budget = std::chrono::seconds(60),
                                            std::uint32_t readers = 0) {
        return ocr_pdf(pdf, {OcrLanguage::It}, max_chars, max_pages,
                       {budget, &engine, test::pdf_helper_folder(), readers});
    }
};

// A case's outcome: its text over `pages` pages, or, without a text, the error.
void expect_outcome(const std::expected<OcrPdfText, OcrError>& got, const std::optional<std::string>& text,
                    std::uint32_t pages, std::string_view error, std::string_view what) {
    if (text) {
        ASSERT_TRUE(got) << what << ": " << got.error().display();
        EXPECT_EQ(got->text, *text) << what;
        EXPECT_EQ(got->pages, pages) << what;
    } else {
        ASSERT_FALSE(got) << what;
        EXPECT_EQ(got.error().display(), error) << what;
    }
}

// One reader reads page after page; three read the three pages at once.
constexpr std::uint32_t kReaderCounts[] = {1, 3};

TEST_F(OcrPdf, RendersA4PagesAt200Dpi) {
    pdf = dir / "scansione.pdf";
    test::make_scanned_pdf(pdf, {{"uno"}, {"due"}});
    engine.answer_for = nullptr;  // pages alike: one reader keeps the answers in page order
    engine.answers = {std::string("A\r\nB"), std::string("C")};
    const auto got = run(6000, 2, std::chrono::seconds(60), 1);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->text, "A\nB\nC");
    EXPECT_EQ(got->pages, 2u);
    ASSERT_EQ(engine.calls.size(), 2u);
    EXPECT_EQ(engine.calls[0].width, 1653u);
    EXPECT_EQ(engine.calls[0].height, 2339u);
    EXPECT_EQ(engine.calls[0].dpi, 200u);
    EXPECT_EQ(engine.calls[0].first_pixel, (std::array<std::uint8_t, 3>{255, 255, 255}));
}

TEST_F(OcrPdf, EmptyPagesJoinWithoutStrayBreaks) {
    engine.answers = {std::string(""), std::string("C"), std::string("")};
    for (const auto readers : kReaderCounts) {
        const auto got = run(6000, 3, std::chrono::seconds(60), readers);
        ASSERT_TRUE(got) << readers;
        EXPECT_EQ(got->text, "C\n") << readers;
        EXPECT_EQ(got->pages, 3u) << readers;
    }
}

TEST_F(OcrPdf, LimitsEndTheLoopNormally) {
    auto got = run(6000, 0);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->text, "");
    EXPECT_EQ(got->pages, 0u);
    EXPECT_TRUE(engine.calls.empty());

    engine.answers = {std::string(30, 'x'), std::string("mai")};
    for (const auto readers : kReaderCounts) {
        engine.calls.clear();
        got = run(10, 3, std::chrono::seconds(60), readers);
        ASSERT_TRUE(got) << readers;
        EXPECT_EQ(got->text, std::string(10, 'x')) << readers;
        EXPECT_EQ(got->pages, 1u) << readers;
        // Page after page, nothing is read past the limit.
        if (readers == 1) {
            EXPECT_EQ(engine.calls.size(), 1u);
        }
    }
}

// Pages read at once finish in any order; the text keeps the page order, each
// reader opens the language once and reads on a small "norvik-ocr" thread.
TEST_F(OcrPdf, PagesReadAtOnceKeepThePageOrder) {
    engine.answers = {std::string("uno"), std::string("due"), std::string("tre")};
    // The first recognition to begin ends last: it waits for the other two.
    std::mutex mutex;
    std::condition_variable passed;
    int arrived = 0;
    engine.before_answer = [&] {
        std::unique_lock lock(mutex);
        if (++arrived > 1) {
            passed.notify_all();
            return;
        }
        passed.wait_for(lock, std::chrono::seconds(120), [&] { return arrived == 3; });
    };
    const auto got = run(6000, 3, std::chrono::seconds(60), 3);
    ASSERT_TRUE(got) << got.error().display();
    EXPECT_EQ(got->text, "uno\ndue\ntre");
    EXPECT_EQ(got->pages, 3u);
    EXPECT_EQ(arrived, 3);
    // One reader waited while the others read the other pages.
    EXPECT_GE(engine.readers_opened, 2);
    EXPECT_LE(engine.readers_opened, 3);
    for (const auto& call : engine.calls) {
        EXPECT_EQ(call.thread_name, "norvik-ocr");
        EXPECT_GE(call.stack_size, kOcrThreadStack);
        EXPECT_LT(call.stack_size, 2 * kOcrThreadStack);
    }

    // One reader opens the language once for every page.
    engine.before_answer = nullptr;
    engine.readers_opened = 0;
    ASSERT_TRUE(run(6000, 3, std::chrono::seconds(60), 1));
    EXPECT_EQ(engine.readers_opened, 1);
}

TEST_F(OcrPdf, StopsStartingPagesOnceTheTimeIsUp) {
    engine.answers = {std::string("uno"), std::string("due")};
    // The first page takes longer than the whole budget: its recognition,
    // which begins after the OCR started, waits a whole budget. The budget
    // leaves a busy machine ample time to render one small page.
    constexpr auto budget = std::chrono::seconds(5);
    engine.before_answer = [&] {
        const auto until = std::chrono::steady_clock::now() + budget;
        while (std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    };
    // With one reader the second page waits for the first; with two, both
    // begin at once and the third is the one not started.
    struct Case {
        std::uint32_t readers;
        const char* text;
    };
    for (const Case c : {Case{1, "uno"}, Case{2, "uno\ndue"}}) {
        engine.calls.clear();
        const auto got = run(6000, 3, budget, c.readers);
        ASSERT_TRUE(got) << got.error().text;
        EXPECT_EQ(got->text, c.text) << c.readers;
        EXPECT_EQ(got->pages, c.readers) << c.readers;
        EXPECT_EQ(engine.calls.size(), c.readers);
    }
}

TEST_F(OcrPdf, ALaterFailureKeepsTheTextSoFar) {
    for (const auto readers : kReaderCounts) {
        engine.answers = {std::string("uno"), std::unexpected(std::string("guasto")), std::string("tre")};
        auto got = run(6000, 3, std::chrono::seconds(60), readers);
        ASSERT_TRUE(got) << readers;
        EXPECT_EQ(got->text, "uno") << readers;
        EXPECT_EQ(got->pages, 1u) << readers;

        engine.answers = {std::unexpected(std::string("guasto")), std::string("due"), std::string("tre")};
        got = run(6000, 3, std::chrono::seconds(60), readers);
        ASSERT_FALSE(got) << readers;
        EXPECT_EQ(got.error().display(), "OCR non riuscito: Prova (it): guasto") << readers;
    }
}

// A reader ended by someone else while it opens the scan or renders its
// pages (a kill from a task manager, the system short of memory) says nothing
// of the document: one new reader opens it again and renders on from the page
// that failed, as the text is read again once; a second such end is a failure.
TEST_F(OcrPdf, AReaderEndedFromOutsideIsReplacedOnce) {
    pdf = dir / "quattro.pdf";
    test::make_text_pdf(pdf, {{"uno"}, {"due"}, {"tre"}, {"quattro"}}, 144, 144, 18);
    engine.answers = {std::string("uno"), std::string("due"), std::string("tre"), std::string("quattro")};
    const std::string real = "exec '" + (test::pdf_helper_folder() / kPdfHelperName).string() + "'";
    struct Case {
        const char* what;
        std::string first, then;  // what the first reader does, and every later one
        bool kill_while_reading;  // every reader is killed during the first page's recognition
        std::optional<std::string> text;  // none: the error
        int starts;
    };
    const Case cases[] = {
        {"killed while opening", "kill -KILL $$", real, false, "uno\ndue\ntre\nquattro", 2},
        {"killed while rendering", real, real, true, "uno\ndue\ntre\nquattro", 2},
        {"killed at every start", "kill -KILL $$", "kill -KILL $$", false, std::nullopt, 2},
    };
    int n = 0;
    for (const auto& c : cases) {
        const auto folder = dir / ("fermato-" + std::to_string(++n));
        const auto starts = folder / "avvii";
        test::fake_helper(folder, "echo x >> '" + starts.string() + "'\n"
                                  "if [ \"$(wc -l < '" + starts.string() + "')\" -gt 1 ]; then " + c.then + "; fi\n" +
                                      c.first);
        engine.calls.clear();
        std::atomic<bool> killed{false};
        // One reader: the page after the two held rendered is asked for only
        // once the first page is read, so a render always meets the dead reader.
        engine.before_answer = [&] {
            if (!c.kill_while_reading || killed.exchange(true)) return;
            for (const auto& h : test::helper_processes()) ::kill(static_cast<pid_t>(h.pid), SIGKILL);
        };
        const auto got = ocr_pdf(pdf, {OcrLanguage::It}, 6000, 4, {std::chrono::seconds(60), &engine, folder, 1});
        expect_outcome(got, c.text, 4, "PDF: il PDF non è leggibile", c.what);
        EXPECT_EQ(killed.load(), c.kill_while_reading) << c.what;
        std::ifstream lines(starts);
        EXPECT_EQ(std::count(std::istreambuf_iterator<char>(lines), {}, '\n'), c.starts) << c.what;
    }
    for (const char state : test::helper_states()) EXPECT_NE(state, 'Z');
}

// Rendering holds to the time budget inside a page too: a page that would keep the
// PDF library busy for hours is stopped when the time is up, and opening a
// document that would take hours is too. These inputs never finish on their
// own, so a call that returns at all was stopped by its budget.
TEST_F(OcrPdf, ARenderingThatNeverEndsIsStoppedAtTheDeadline) {
    struct Case {
        const char* what;
        int plain_pages;
        std::optional<std::string> text;  // none: the error
    };
    const Case cases[] = {{"the first page", 0, std::nullopt}, {"a later page", 1, "uno"}};
    const std::string first_page_stopped = "PDF: pagina 1: render non riuscito: tempo esaurito";
    for (const auto& c : cases) {
        const auto slow = dir / "moduli.pdf";
        test::make_nested_forms_pdf(slow, 40, c.plain_pages);
        // A budget that a busy machine spends before the endless page (starting
        // the helper, opening, the plain page) shows nothing: such a run is
        // made again with twice the time, until the endless page was reached.
        std::expected<OcrPdfText, OcrError> got = std::unexpected(OcrError::engine_unavailable());
        for (auto budget = std::chrono::seconds(5); budget <= std::chrono::seconds(160); budget *= 2) {
            engine.answer_for = nullptr;
            engine.answers = {std::string("uno")};
            engine.calls.clear();
            got = ocr_pdf(slow, {OcrLanguage::It}, 6000, 3, {budget, &engine, test::pdf_helper_folder()});
            const bool reached = c.text ? got && got->pages == 1 : !got && got.error().display() == first_page_stopped;
            if (reached) break;
        }
        expect_outcome(got, c.text, 1, first_page_stopped, c.what);
    }
    const auto garbage = dir / "spazzatura.pdf";
    test::make_slow_garbage_pdf(garbage);
    const auto got = ocr_pdf(garbage, {OcrLanguage::It}, 6000, 3,
                             {std::chrono::seconds(5), &engine, test::pdf_helper_folder()});
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().display(), "PDF: il PDF non è leggibile");
}

TEST_F(OcrPdf, DocumentsThatCannotBeRenderedArePdfErrors) {
    auto got = ocr_pdf(pdf, {}, 6000, 2, {std::chrono::seconds(60), &engine, test::pdf_helper_folder()});
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().display(), "lingue OCR non installate: []");

    const auto locked = dir / "chiuso.pdf";
    test::encrypt_pdf(pdf, locked);
    got = ocr_pdf(locked, {OcrLanguage::It}, 6000, 0, {std::chrono::seconds(60), &engine, test::pdf_helper_folder()});
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().display(), "PDF: protetto da password");

    test::write_file(dir / "rotto.pdf", "not a pdf");
    got = ocr_pdf(dir / "rotto.pdf", {OcrLanguage::It}, 6000, 2, {std::chrono::seconds(60), &engine, test::pdf_helper_folder()});
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().display(), "PDF: il PDF non è leggibile");

    std::filesystem::create_directory(dir / "cartella.pdf");
    got = ocr_pdf(dir / "cartella.pdf", {OcrLanguage::It}, 6000, 2, {std::chrono::seconds(60), &engine, test::pdf_helper_folder()});
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().display(), "PDF: errore di I/O: non è un file");
}

}  // namespace
}  // namespace norvik::extract
