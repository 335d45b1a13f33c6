// Reading and classifying files with a scripted model: text, OCR, the
// model's answers and failures, the retry after a dead server, the silence
// rule, copies within a drop and the stop of a reading.
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>

#include <asio/co_spawn.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/use_future.hpp>

#include "core/language.h"
#include "extract/doc_fixtures.h"
#include "extract/ocr/ocr_engine.h"
#include "organizer/analyze_file.h"
#include "organizer/read_batch.h"
#include "platform/texts.h"
#include "support/log_capture.h"
#include "tidy_fixture.h"

namespace norvik::organizer::test {
namespace {

namespace fs = std::filesystem;
using norvik::test::LogCapture;
using norvik::test::write_file;
using namespace std::chrono_literals;
using Result = std::expected<std::string, classify::ClassifyError>;
using classify::ClassifyErrorKind;

// Well past the twenty letters or digits a text needs before the model is asked. Tests append a
// suffix such as " A" or " B" to give files different digests, and repeat a suffix to make one
// file a copy of another.
const std::string kText = "Fattura numero 42 della ditta Luce Viva per il mese di marzo.";

// The strings are taken by value because an asio awaitable starts running when it is awaited, by
// which time the script's lambda has returned. References to its temporaries would dangle;
// by-value parameters live in the coroutine frame.
asio::awaitable<Result> ok_answer(std::string folder = "Bollette", std::string name = "bolletta") {
    co_return answer_json("fatture", folder, name);
}

// Gives the failure as a value, not as an exception, so the reading sees a refused or silent model
// as the error side of the expected. The text is by value for the same reason as in ok_answer.
asio::awaitable<Result> failure(ClassifyErrorKind kind, std::string text) {
    co_return std::unexpected(classify::ClassifyError{kind, std::move(text)});
}

// Waits until cancelled: a model that never answers.
asio::awaitable<Result> never_answers() {
    // The timer belongs to the executor of the awaiting coroutine, so cancelling that coroutine
    // ends the wait. The cancelled wait throws, which unwinds past the return below; that return
    // is reached if the whole hour runs out.
    asio::steady_timer forever(co_await asio::this_coro::executor, std::chrono::hours(1));
    co_await forever.async_wait(asio::use_awaitable);
    co_return std::unexpected(classify::ClassifyError{ClassifyErrorKind::Timeout, "mai"});
}

// A text engine whose recognition waits for the test to open its gate.
class GatedEngine : public extract::OcrEngine {
public:
    // Languages the engine claims to have. Cutting this to English while Italian is asked for
    // leads to the failed note instead of a recognition.
    std::vector<std::string> installed{"it", "en"};
    // Long enough to pass the twenty-character threshold, so a recognised scan goes on to the
    // model. A test swaps in a five-letter word to fall below it.
    std::string text = "Verbale della riunione del consiglio di amministrazione";
    // Counts recognitions that have begun, finished those that got past the gate. With calls at 1
    // and finished at 0 a recognition is still blocked inside the engine. Both are atomic because
    // the recognition and the polling test threads differ.
    std::atomic<int> calls{0};
    std::atomic<int> finished{0};

    // The flag changes under the mutex so that a recognition between testing the predicate and
    // going to sleep cannot miss the notification and wait for good.
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        cv_.notify_all();
    }
    // Takes no lock, so it must be called before a recognition can be running.
    void start_closed() { open_ = false; }

    std::expected<std::vector<std::string>, std::string> installed_languages() override { return installed; }
    std::expected<std::string, std::string> recognize_rgb(const std::vector<std::uint8_t>&, std::uint32_t,
                                                          std::uint32_t, std::uint32_t, std::string_view) override {
        // Counted before the wait, so a test can see that the engine was entered while the gate is
        // still shut.
        ++calls;
        std::unique_lock lock(mutex_);
        // The predicate is tested before sleeping, so an open gate lets the recognition through at
        // once, and a spurious wake-up with the gate shut goes back to waiting.
        cv_.wait(lock, [&] { return open_; });
        ++finished;
        return text;
    }
    std::string_view name() const override { return "prova"; }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    // Open from the start, so tests that do not care about timing get the text without touching
    // the gate.
    bool open_ = true;
};

// Offers two roads into the code under test: analyze() takes one file through analyze_file and
// returns its raw outcome, while read() takes a list through read_batch_files, where copies, the
// silence rule, progress and stops come in. Both block until the coroutine has ended.
class Reading : public ::testing::Test, public TidyFixture {
protected:
    Reading() {
        install_model();
        make_context();
        // A plain pointer to the fixture's own member: the context does not own the engine, so a
        // recognition still running at the end of a test would use an object about to go. Such a
        // test must wait for it.
        ctx->ocr_engine = &engine;
    }
    std::expected<ReadOutcome, LlmError> analyze(const fs::path& path, bool ocr = false) {
        AnalyzeRequest r{path, path.filename().string(), {}, {6000, 2}};
        // An empty language list is how a request says that no text recognition is wanted, so the
        // default leaves scans without text.
        if (ocr) r.ocr_languages = {extract::OcrLanguage::It, extract::OcrLanguage::En};
        return run(analyze_file(*ctx, r));
    }
    fs::path text_file(const std::string& name, const std::string& content = kText) {
        write_file(docs / name, content);
        return docs / name;
    }
    // The batch road without text recognition: the language list in the context stays empty, so a
    // test that needs scans in a batch builds its own ReadingContext. A null signal means the
    // reading cannot be stopped.
    std::expected<PendingBatch, LlmError> read(const std::vector<fs::path>& files, StopSignal* signal = nullptr,
                                               std::vector<std::string>* progress = nullptr) {
        ReadingContext context{*ctx, {}, {6000, 2}, desktop, {}, signal};
        // Stays an empty function when the caller wants no progress, and read_batch_files is
        // called with it all the same.
        ReadingProgress p;
        if (progress) {
            p = [progress](std::size_t i, std::size_t n, const std::string& name, float within) {
                // Keeps the call that opens a file, where the share within the file is zero, and
                // drops the beats sent while the model thinks. The number of beats depends on
                // timing and would make the recorded list vary between runs.
                if (within == 0.0f) progress->push_back(name + " " + std::to_string(i) + "/" + std::to_string(n));
            };
        }
        return run(read_batch_files({}, files, context, p, 1));
    }
    GatedEngine engine;
};

// The threshold counts letters and digits, not characters. The first text is 28 characters long,
// but six groups of three and one "s" make 19, and the spaces and exclamation marks add nothing.
// With "st" at the end the count is 20 and the model is asked.
TEST_F(Reading, TextNeedsTwentyLettersOrDigits) {
    script([](const std::string&) { return ok_answer(); });
    const auto short_text = analyze(text_file("corto.txt", "abc def ghi jkl mno pqr s!!!"));  // 19
    ASSERT_TRUE(short_text);
    const auto* na = std::get_if<NotAnalysed>(&*short_text);
    ASSERT_TRUE(na);
    EXPECT_EQ(na->status, ItemStatus::no_text);
    // No recognition was asked for, so the lack of text carries no note about one.
    EXPECT_EQ(na->ocr.kind, OcrNote::Kind::none);
    // A text below the threshold is settled without a single request.
    EXPECT_EQ(requests.load(), 0);
    const auto enough = analyze(text_file("giusto.txt", "abc def ghi jkl mno pqr st"));  // 20
    ASSERT_TRUE(enough);
    const auto* a = std::get_if<Analysed>(&*enough);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->classified.category, Category::fatture);
    EXPECT_EQ(a->classified.folder_name, "Bollette");
    EXPECT_EQ(requests.load(), 1);
    // The request's permit is back once the answer has been used. A count left above zero would
    // make the server look busy to whoever asks next.
    EXPECT_EQ(llm->busy.load(), 0u);
    EXPECT_FALSE(llm->chat_last.load());
}

// A file that cannot be read is an outcome with a reason for the user, not an error of the
// reading: analyze() still returns a value, and neither the model nor the recognition is tried.
TEST_F(Reading, FilesThatCannotBeReadGetTheirReason) {
    script([](const std::string&) { return ok_answer(); });
    norvik::test::make_text_pdf(docs / "chiaro.pdf", {{kText}});
    // Encrypted from a sound PDF, so the password is the sole obstacle and the reason cannot be
    // confused with that of a damaged file.
    norvik::test::encrypt_pdf(docs / "chiaro.pdf", docs / "segreto.pdf");
    write_file(docs / "rotto.pdf", "%PDF-1.7 questo non è un PDF");
    // The content is ordinary text long enough to classify, which shows that the extension decides
    // whether a format is supported.
    write_file(docs / "strano.xyz", kText);
    // A folder with a document's extension: it exists, yet it gets the same reason as a path that
    // does not.
    fs::create_directories(docs / "cartella.pdf");
    const std::pair<fs::path, std::string> cases[] = {
        {docs / "segreto.pdf", "Protetto da password."},
        {docs / "rotto.pdf", "File danneggiato o illeggibile."},
        {docs / "strano.xyz", "Formato .xyz non supportato"},
        {docs / "assente.txt", "Impossibile aprire il file: potrebbe essere stato spostato o mancano i permessi."},
        {docs / "cartella.pdf", "Impossibile aprire il file: potrebbe essere stato spostato o mancano i permessi."},
    };
    for (const auto& [path, reason] : cases) {
        // Recognition is switched on here so that the zero calls checked below mean something: a
        // locked or broken PDF must not be treated as a scan without text.
        const auto got = analyze(path, true);
        ASSERT_TRUE(got) << path;
        const auto* u = std::get_if<Unreadable>(&*got);
        ASSERT_TRUE(u) << path;
        EXPECT_EQ(u->reason, reason) << path;
    }
    EXPECT_EQ(requests.load(), 0);
    EXPECT_EQ(engine.calls.load(), 0);
}

TEST_F(Reading, ACopyOfAFileLeftOutIsStillACopyOfThisBatch) {
    // The digest is counted before the reading, so the copy of a protected
    // document is set aside as a copy, not read again.
    script([](const std::string&) { return ok_answer(); });
    norvik::test::make_text_pdf(docs / "chiaro.pdf", {{kText}});
    norvik::test::encrypt_pdf(docs / "chiaro.pdf", docs / "segreto.pdf");
    // Same bytes, hence the same digest, even though neither file can be opened without the
    // password.
    fs::copy_file(docs / "segreto.pdf", docs / "copia.pdf");
    const auto got = read({docs / "segreto.pdf", docs / "copia.pdf"});
    ASSERT_TRUE(got) << got.error().display();
    ASSERT_EQ(got->rejected.size(), 1u);
    EXPECT_EQ(got->rejected[0].name, "segreto.pdf");
    EXPECT_EQ(got->rejected[0].reason, "Protetto da password.");
    ASSERT_EQ(got->items.size(), 1u);
    // The rejected document took no number: the copy is second in the drop but first among the
    // items.
    EXPECT_EQ(got->items[0].id, 1u);
    EXPECT_EQ(got->items[0].status, ItemStatus::duplicate);
    // The document id is empty because the twin is in this same drop and has no record in the
    // archive to point to.
    EXPECT_EQ(got->items[0].duplicate_of, (DuplicateOf{std::nullopt, "", "questo stesso gruppo"}));
    EXPECT_EQ(requests.load(), 0);
}

// Goes through the ways a page without text can end: recognition not asked for, used, not
// applicable to the format, too little text found, and a language that is not installed. The
// running count of engine calls tells them apart where the outcome type is the same.
TEST_F(Reading, ScansGoThroughTextRecognitionOnlyWhenAsked) {
    script([](const std::string&) { return ok_answer(); });
    // The upper-case extension is deliberate: the format must be recognised whatever the case of
    // its letters.
    norvik::test::make_scanned_pdf(docs / "SCAN.PDF", {{"Verbale della riunione"}});
    norvik::test::make_docx(docs / "vuoto.docx", norvik::test::docx_body({""}));

    const auto without = analyze(docs / "SCAN.PDF", false);
    ASSERT_TRUE(std::holds_alternative<NotAnalysed>(*without));
    EXPECT_EQ(std::get<NotAnalysed>(*without).ocr.kind, OcrNote::Kind::none);
    EXPECT_EQ(engine.calls.load(), 0);

    const auto with = analyze(docs / "SCAN.PDF", true);
    ASSERT_TRUE(std::holds_alternative<Analysed>(*with));
    EXPECT_EQ(std::get<Analysed>(*with).ocr.kind, OcrNote::Kind::used);
    EXPECT_EQ(engine.calls.load(), 1);

    const auto docx = analyze(docs / "vuoto.docx", true);
    ASSERT_TRUE(std::holds_alternative<NotAnalysed>(*docx));
    EXPECT_EQ(engine.calls.load(), 1) << "a Word document is never scanned";

    // Five letters stay below the twenty needed, so recognised text has to meet the same threshold
    // as text read from a file.
    engine.text = "pochi";
    const auto little = analyze(docs / "SCAN.PDF", true);
    ASSERT_TRUE(std::holds_alternative<NotAnalysed>(*little));
    // The recognition itself went well, so this is not reported as a failure; there was just
    // nothing worth sending.
    EXPECT_EQ(std::get<NotAnalysed>(*little).ocr.kind, OcrNote::Kind::none);

    // Only English installed, Italian asked for.
    engine.installed = {"en"};
    const auto missing = run(analyze_file(*ctx, {docs / "SCAN.PDF", "SCAN.PDF", {extract::OcrLanguage::It}, {6000, 2}}));
    ASSERT_TRUE(std::holds_alternative<NotAnalysed>(*missing));
    const auto& note = std::get<NotAnalysed>(*missing).ocr;
    // The user asked for recognition and did not get it, so the note carries a message, unlike the
    // silent case where too little text was found.
    EXPECT_EQ(note.kind, OcrNote::Kind::failed);
    EXPECT_EQ(note.message, platform::texts::ocr_languages_missing.it);
}

// Draws the line between three kinds of failure. A bad JSON answer is still an answer, so the file
// becomes NotAnalysed; HTTP errors and time-outs are NoAnswer, which the batch counts as silence;
// a server that cannot start or a model that is absent is an error that ends the reading.
TEST_F(Reading, ModelAnswersBecomeOutcomes) {
    struct Case {
        // A function and not a ready awaitable, because an awaitable can be awaited just once and
        // cannot be copied into the table.
        std::function<asio::awaitable<Result>()> answer;
        std::string expect;  // "analysed", "llm_failed", "no_answer", "error"
        // Part of the expected log line; left empty where the log is not checked.
        std::string log;
    };
    const Case cases[] = {
        {[] { return ok_answer(); }, "analysed", ""},
        {[] { return failure(ClassifyErrorKind::Json, "risposta strana"); }, "llm_failed",
         "a.txt: JSON non valido: risposta strana: lo segno da verificare"},
        {[] { return failure(ClassifyErrorKind::Http, "connessione chiusa"); }, "no_answer",
         "a.txt: il modello non ha risposto (connessione chiusa): lo segno da verificare"},
        {[] { return failure(ClassifyErrorKind::Timeout, "300 s"); }, "no_answer", "il modello non ha risposto (300 s)"},
        {[] { return failure(ClassifyErrorKind::Start, "porta"); }, "error", ""},
        {[] { return failure(ClassifyErrorKind::ModelMissing, ""); }, "error", ""},
    };
    const fs::path file = text_file("a.txt");
    for (const auto& c : cases) {
        script([&c](const std::string&) { return c.answer(); });
        // Made anew for each case, so a line logged by an earlier one cannot satisfy the check of
        // a later one.
        LogCapture log({"norvik_lib::commands"});
        const auto got = analyze(file);
        // Stays as it is when analyze() gives back an error, since there is then no outcome to
        // visit.
        std::string kind = "error";
        if (got) {
            kind = std::visit([](const auto& o) -> std::string {
                using T = std::decay_t<decltype(o)>;
                // The final branch names the one remaining alternative, "unreadable", which no
                // case expects, so it would show up as a mismatch.
                if constexpr (std::is_same_v<T, Analysed>) return "analysed";
                else if constexpr (std::is_same_v<T, NotAnalysed>) return "llm_failed";
                else if constexpr (std::is_same_v<T, NoAnswer>) return "no_answer";
                else return "unreadable";
            }, *got);
        }
        EXPECT_EQ(kind, c.expect) << c.log;
        if (!c.log.empty()) {
            EXPECT_TRUE(log.contains(c.log)) << log.text();
        }
    }
}

// A second request is worth making only if something changed in between. The recover hook tells
// whether a dead server was cleared: true allows one retry, false leaves the first failure
// standing.
TEST_F(Reading, OneRetryOnlyAfterTheServerWasCleared) {
    const fs::path file = text_file("a.txt");
    std::vector<LlmError::Kind> recovered, stopped;
    // Captured by reference, so turning it to false further down changes what recover replies
    // without installing the hook again.
    bool server_dead = true;
    ctx->model_access.recover = [&](LlmError e) -> asio::awaitable<bool> {
        recovered.push_back(e.kind);
        co_return server_dead;
    };
    ctx->model_access.stop_unresponsive = [&](LlmError e) -> asio::awaitable<bool> {
        stopped.push_back(e.kind);
        co_return e.kind == LlmError::Kind::Timeout;
    };

    // A dead server: cleared, and the second request answers.
    int calls = 0;
    script([&](const std::string&) {
        // The first request fails and the second is answered, so an Analysed outcome with two
        // calls can come only from a retry.
        return ++calls == 1 ? failure(ClassifyErrorKind::Http, "reset") : ok_answer();
    });
    LogCapture llm_log({"norvik_lib::llm"});
    EXPECT_TRUE(std::holds_alternative<Analysed>(*analyze(file)));
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(llm_log.contains("llama-server non ha risposto per a.txt (errore HTTP: reset): lo riavvio e riprovo"));
    // The retry was answered, so there was no reason to switch the server off.
    EXPECT_TRUE(stopped.empty());

    // Two time-outs: two requests, never a third, and the server switched off.
    calls = 0;
    recovered.clear();
    script([&](const std::string&) { return failure(ClassifyErrorKind::Timeout, "tentativo " + std::to_string(++calls)); });
    const auto twice = analyze(file);
    ASSERT_TRUE(std::holds_alternative<NoAnswer>(*twice));
    // The numbered texts show which failure reaches the user: the one of the last request, not of
    // the first.
    EXPECT_EQ(std::get<NoAnswer>(*twice).message, "tentativo 2");
    EXPECT_EQ(calls, 2);
    // One entry for two time-outs: the switch-off happens once per file, not once per request.
    EXPECT_EQ(stopped, std::vector<LlmError::Kind>{LlmError::Kind::Timeout});

    // A server still running after an HTTP failure: no retry.
    calls = 0;
    server_dead = false;
    script([&](const std::string&) {
        ++calls;
        return failure(ClassifyErrorKind::Http, "500");
    });
    EXPECT_TRUE(std::holds_alternative<NoAnswer>(*analyze(file)));
    EXPECT_EQ(calls, 1);
    // Retries and failures alike must give their permit back.
    EXPECT_EQ(llm->busy.load(), 0u);
}

TEST_F(Reading, ProgressCopiesAndTheSilenceRule) {
    // a and d have the same content; b and c get no answer; then e is never asked.
    const auto a = text_file("a.txt", kText + " A");
    const auto b = text_file("b.txt", kText + " B");
    const auto c = text_file("c.txt", kText + " C");
    const auto d = text_file("d.txt", kText + " A");
    const auto e = text_file("e.txt", kText + " E");
    script([](const std::string& body) {
        // The file's name is looked for in the request body, so the script can answer by file
        // without relying on the order of requests.
        if (asks_about(body, "a.txt")) return ok_answer();
        return failure(ClassifyErrorKind::Http, "muto");
    });
    std::vector<std::string> progress;
    LogCapture log({"norvik_lib::commands"});
    auto got = read({a, b, c, d, e}, nullptr, &progress);
    // Every attempt but one got no answer: the batch is made all the same.
    ASSERT_TRUE(got) << got.error().display();
    // The index counts from zero and moves for files that reach no model too: the copy d and the
    // skipped e each get their opening line.
    EXPECT_EQ(progress, (std::vector<std::string>{"a.txt 0/5", "b.txt 1/5", "c.txt 2/5", "d.txt 3/5", "e.txt 4/5"}));
    std::vector<ItemStatus> statuses;
    for (const auto& item : got->items) statuses.push_back(item.status);
    // The unasked e carries the same status as the files that were asked in vain, so the user
    // finds it among those to check.
    EXPECT_EQ(statuses, (std::vector<ItemStatus>{ItemStatus::ok, ItemStatus::llm_failed, ItemStatus::llm_failed,
                                                 ItemStatus::duplicate, ItemStatus::llm_failed}));
    EXPECT_EQ(requests.load(), 3) << "the file after two silences is not sent";
    EXPECT_EQ(got->items[3].duplicate_of->where_label, "questo stesso gruppo");
    EXPECT_FALSE(got->items[3].duplicate_of->document_id);
    // SHA-256 gives 32 bytes, written as 64 hexadecimal digits.
    EXPECT_EQ(got->items[0].sha256.size(), 64u);
    EXPECT_EQ(got->items[0].sha256, got->items[3].sha256);
    const std::string text = log.text();
    EXPECT_NE(text.find("il modello non ha risposto a 2 file di fila: gli altri vanno da verificare"), std::string::npos);
    // The first and the last occurrence are the same one, so the phrase appears exactly once
    // although e was skipped after it.
    EXPECT_EQ(text.find("di fila"), text.rfind("di fila")) << "logged once";
    EXPECT_TRUE(log.contains("d.txt: già riordinato (questo stesso gruppo)"));
}

// The batch is refused when at least one request was made and none was answered. Here a is the
// only attempt, because the five letters of b never reach the model, so a single silence is enough
// to fail the whole reading.
TEST_F(Reading, WhenNoAttemptIsAnsweredTheReadingFails) {
    const auto a = text_file("a.txt", kText + " A");
    const auto b = text_file("b.txt", "corto");
    script([](const std::string&) { return failure(ClassifyErrorKind::Timeout, "ultimo"); });
    const auto got = read({a, b});
    ASSERT_FALSE(got);
    // The batch-level error has the HTTP kind even though the request timed out; what survives of
    // the original failure is its text.
    EXPECT_EQ(got.error().kind, LlmError::Kind::Http);
    EXPECT_EQ(got.error().text, "ultimo");

    // No answer, an answer, no answer: two items to check, nothing skipped.
    const auto c = text_file("c.txt", kText + " C");
    const auto d = text_file("d.txt", kText + " D");
    int calls = 0;
    // Only the second request is answered. That answer breaks the run of silences, so the third
    // file is still asked and the calls reach 3, where two silences in a row would have stopped
    // them at 2.
    script([&](const std::string&) { return ++calls == 2 ? ok_answer() : failure(ClassifyErrorKind::Http, "x"); });
    const auto mixed = read({a, c, d});
    ASSERT_TRUE(mixed);
    EXPECT_EQ(calls, 3);

    // Only unreadable and text-less files: no attempt, and the batch is made.
    const auto only = read({b, docs / "assente.txt"});
    ASSERT_TRUE(only);
    // The two files part ways: the one with too little text becomes an item to check, the absent
    // one goes to the rejected list with its reason.
    EXPECT_EQ(only->items.size(), 1u);
    EXPECT_EQ(only->rejected.size(), 1u);
}

// A server that does not start would fail the same way for the files that follow, so the reading
// ends with the error and no batch is made, although the first file had already been classified.
TEST_F(Reading, ABrokenRuntimeEndsTheReading) {
    const auto a = text_file("a.txt", kText + " A");
    const auto b = text_file("b.txt", kText + " B");
    int calls = 0;
    script([&](const std::string&) {
        return ++calls == 2 ? failure(ClassifyErrorKind::Start, "non parte") : ok_answer();
    });
    const auto got = read({a, b, a});
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind, LlmError::Kind::Start);
}

TEST_F(Reading, AStopBeforeTheFirstFile) {
    const auto a = text_file("a.txt");
    script([](const std::string&) { return ok_answer(); });
    stop.request();
    // The same path three times: not_read counts entries of the drop, so no digest is taken to
    // find out that they are copies.
    const auto got = read({a, a, a}, &stop);
    // A stopped reading is a result, not an error; here it is simply one without items.
    ASSERT_TRUE(got);
    EXPECT_TRUE(got->items.empty());
    EXPECT_EQ(got->not_read, 3u);
    EXPECT_EQ(requests.load(), 0);
}

TEST_F(Reading, AStopDuringAModelRequestAbandonsIt) {
    std::vector<fs::path> files;
    // The letter is appended to the content as well as used in the name, so no file is set aside
    // as a copy and c is really sent to the model.
    for (char c : std::string("abcde")) files.push_back(text_file(std::string(1, c) + ".txt", kText + c));
    std::atomic<bool> waiting{false};
    script([&](const std::string& body) -> asio::awaitable<Result> {
        if (!asks_about(body, "c.txt")) co_return co_await ok_answer();
        // Raised just before the endless wait, so the stop arrives while the request for c is
        // under way and not between two files.
        waiting = true;
        co_return co_await never_answers();
    });
    std::thread stopper([&] {
        // The wait has a limit, so this thread ends and can be joined even if the request for c
        // never comes.
        norvik::test::wait_until([&] { return waiting.load(); }, std::chrono::seconds(30));
        stop.request();
    });
    LogCapture log({"norvik_lib::commands"});
    const auto got = read(files, &stop);
    // Joined before the first ASSERT, which returns from the test on failure: destroying a thread
    // still joinable would end the whole program.
    stopper.join();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->items.size(), 2u);
    // The file whose request was abandoned counts as not read, together with d and e; a and b,
    // finished before the stop, are kept.
    EXPECT_EQ(got->not_read, 3u);
    EXPECT_TRUE(log.contains("lettura interrotta a c.txt"));
    // The abandoned request gave its permit back.
    EXPECT_TRUE(norvik::test::wait_until([&] { return llm->busy.load() == 0; }, std::chrono::seconds(30)));
    // Counting down is not enough: the permit itself must be free for the next request to take.
    EXPECT_TRUE(llm->request_permit.try_lock().owns());
}

// A slow model: the progress line moves while it thinks, within the share of
// the file being read, and never covers a message that came after it.
TEST_F(Reading, TheProgressMovesWhileTheModelThinksAndLeavesNewerMessagesAlone) {
    // A short beat brings several progress lines within milliseconds, so the test need not wait at
    // the normal pace.
    ctx->tuning.reading_beat = 10ms;
    // How many requests may finish. The request numbered n, counting from 0, holds on until this
    // exceeds n: at 1 the first file is answered, at 2 the second.
    std::atomic<int> released{0};
    std::atomic<int> asked{0};
    script([&](const std::string&) -> asio::awaitable<Result> {
        const int mine = asked++;
        asio::steady_timer tick(co_await asio::this_coro::executor);
        while (released.load() <= mine) {
            tick.expires_after(5ms);
            co_await tick.async_wait(asio::use_awaitable);
        }
        co_return co_await ok_answer();
    });
    const auto a = text_file("a.txt", kText + " A");
    const auto b = text_file("b.txt", kText + " B");
    ReadingContext context{*ctx, {}, {6000, 2}, desktop, {}, nullptr};
    // Started with a future rather than through run(), since the test has to watch the lines and
    // speak in between while the reading goes on.
    auto reading = asio::co_spawn(runtime.executor(), read_batch_files({}, {a, b}, context, reading_progress(*ctx), 1),
                                  asio::use_future);
    // Gathers the values in the order they were shown, keeping only lines that carry a progress
    // and open with this file's name. Calling it again later gives a longer list, which is how the
    // waits below notice movement.
    const auto progress_of = [&](const std::string& name) {
        std::vector<float> values;
        for (const auto& l : pet.lines()) {
            if (l.text.starts_with("Leggo " + name) && l.progress) values.push_back(*l.progress);
        }
        return values;
    };
    ASSERT_TRUE(norvik::test::wait_until([&] { return progress_of("a.txt").size() >= 4; }, 60s));
    released = 1;
    ASSERT_TRUE(norvik::test::wait_until([&] { return progress_of("b.txt").size() >= 3; }, 60s));

    // Someone else speaks while b is read: the reading's line stays away.
    pet.services().say("Un attimo, sto ancora leggendo!", BubbleMood::info, 3000, std::nullopt);
    const auto before = progress_of("b.txt").size();
    // Read before the second request is released. The value 2, checked below, proves that b was
    // already with the model when the other message came.
    const int asked_before = asked.load();
    released = 2;
    ASSERT_EQ(reading.wait_for(60s), std::future_status::ready);
    ASSERT_TRUE(reading.get());
    EXPECT_EQ(asked_before, 2);
    EXPECT_EQ(progress_of("b.txt").size(), before) << "no line after the newer message";
    EXPECT_EQ(pet.lines().back().text, "Un attimo, sto ancora leggendo!");

    const auto first = progress_of("a.txt");
    // Two files share the line equally: a covers the range from 0.0 to 0.5, and b starts at 1/2 =
    // 0.5.
    EXPECT_EQ(first.front(), 0.0f);
    const auto second = progress_of("b.txt");
    EXPECT_EQ(second.front(), 0.5f) << "each file starts at its own share";
    for (const auto* values : {&first, &second}) {
        const float start = values->front();
        for (std::size_t k = 1; k < values->size(); ++k) {
            EXPECT_GE((*values)[k], (*values)[k - 1]);
            // Strictly below the end of the share, so the line never claims a file is done while
            // the model still works on it.
            EXPECT_LT((*values)[k], start + 0.5f) << "never past the file's share";
        }
        EXPECT_GT(values->back(), start) << "it moved";
    }
}

TEST_F(Reading, AStopDuringRecognitionDoesNotWaitForIt) {
    norvik::test::make_scanned_pdf(docs / "scan.pdf", {{"Verbale"}});
    const auto after = text_file("dopo.txt");
    script([](const std::string&) { return ok_answer(); });
    // Shut before the reading starts, so the recognition is certain to block.
    engine.start_closed();
    std::thread stopper([&] {
        // One call counted means that the recognition has entered the engine and is waiting at the
        // gate when the stop is asked for.
        norvik::test::wait_until([&] { return engine.calls.load() == 1; }, std::chrono::seconds(30));
        stop.request();
    });
    ReadingContext context{*ctx, {extract::OcrLanguage::It}, {6000, 2}, desktop, {}, &stop};
    const auto got = run(read_batch_files({}, {docs / "scan.pdf", after}, context, {}, 1));
    stopper.join();
    ASSERT_TRUE(got);
    // Both files are counted: the scan whose recognition was left behind and the one after it,
    // never begun.
    EXPECT_EQ(got->not_read, 2u);
    EXPECT_EQ(engine.finished.load(), 0) << "the reading ended while the recognition still ran";
    // The abandoned recognition still uses the fixture's engine, so it must be let through and
    // seen to finish before the test returns and the engine is destroyed.
    engine.open();
    EXPECT_TRUE(norvik::test::wait_until([&] { return engine.finished.load() == 1; }, std::chrono::seconds(30)));
    EXPECT_EQ(requests.load(), 0) << "its result is discarded";
}

TEST_F(Reading, ACopyWhileStoppingIsKeptAndTheStopComesBeforeTheNextFile) {
    const auto a = text_file("a.txt", kText + " A");
    const auto b = text_file("b.txt", kText + " A");
    const auto c = text_file("c.txt", kText + " C");
    script([&](const std::string&) -> asio::awaitable<Result> {
        // The stop arrives while a is being classified; a is still kept.
        co_return co_await ok_answer();
    });
    ReadingContext context{*ctx, {}, {6000, 2}, desktop, {}, &stop};
    // Index 1 is the opening of b, so the signal is raised from inside the reading itself, at a
    // fixed point and without a second thread.
    ReadingProgress progress = [&](std::size_t i, std::size_t, const std::string&, float) {
        if (i == 1) stop.request();  // during the digest of b, a copy of a
    };
    const auto got = run(read_batch_files({}, {a, b, c}, context, progress, 1));
    ASSERT_TRUE(got);
    // The copy is settled from its digest without the model, so it is kept although the stop was
    // already asked for. The stop then takes effect before c: two items and one file not read.
    ASSERT_EQ(got->items.size(), 2u);
    EXPECT_EQ(got->items[1].status, ItemStatus::duplicate);
    EXPECT_EQ(got->not_read, 1u);
}

}  // namespace
}  // namespace norvik::organizer::test
