// From a drop to the pending batch in the preview window, with a scripted
// model, a real archive and real files: what the pet says, what waits in the
// slot and where the window opens.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "core/language.h"
#include "llm/download/download_task.h"
#include "organizer/archived_copies.h"
#include "organizer/document_places.h"
#include "organizer/file_digest.h"
#include "organizer/locate_document.h"
#include "organizer/naming/safe_names.h"
#include "organizer/preview_commands.h"
#include "organizer/prepare_batch.h"
#include "organizer/tidy_start.h"
#include "store/query_helpers.h"
#include "store/store.h"
#include "support/log_capture.h"
#include "tidy_fixture.h"

namespace norvik::organizer::test {
namespace {

namespace fs = std::filesystem;
using norvik::test::LogCapture;
using norvik::test::write_file;
using Result = std::expected<std::string, classify::ClassifyError>;
using classify::ClassifyErrorKind;

// Hands real files to begin_tidy_up and looks at the result on three sides: the pet's recorded
// lines, the batch in the pending slot and the window the host was asked to build. A reading runs
// on the runtime's threads, so the tests start it, wait for the pet's count of finished readings
// and then compare. The Prepare tests call make_context before their first drop, with or without
// the archive, and script the model's answers. The later tests record archive rows through the
// store and check which tidied copy is found, opened or shown.
const std::string kInvoiceText = "Fattura numero 42 della ditta Luce Viva per il mese di marzo ";

asio::awaitable<Result> answer_for(const std::string& body) {
    // The answer is picked by what the request contains, so it doesn't depend on the order of the
    // requests. asio starts an awaitable only when it is awaited, so the body must stay alive
    // until then.
    if (asks_about(body, "b.txt")) co_return answer_json("fatture", "Bollette luce", "bolletta_b");
    co_return answer_json("fatture", "Bollette luce", "bolletta");
}

asio::awaitable<Result> failing(ClassifyErrorKind kind) {
    // The text travels with the error and turns up again in the log line that a test looks for.
    co_return std::unexpected(classify::ClassifyError{kind, "guasto"});
}

class Prepare : public ::testing::Test, public TidyFixture {
protected:
    // Leaves the context unmade: the tests choose the archive through make_context, and one of
    // them changes the settings first.
    Prepare() {
        install_model();
        pet.rect = PetWindowRect{100, 600, 160, 200, 1.0};
        script([](const std::string& body) { return answer_for(body); });
    }
    fs::path file(const std::string& name, const std::string& content) {
        write_file(docs / name, content);
        return docs / name;
    }
    // Starts a reading and waits until it has ended.
    TidyStart drop(std::vector<fs::path> paths, bool quiet = false) {
        // Read before the start: a quick reading could end before a later look at the counter, and
        // the wait would then be for one reading too many.
        const int before = pet.finished();
        const TidyStart start = begin_tidy_up(ctx, std::move(paths), quiet);
        // A refused or busy drop starts no reading, so waiting for the counter would just run into
        // the timeout.
        if (start == TidyStart::Started) {
            EXPECT_TRUE(norvik::test::wait_until([&] { return pet.finished() == before + 1; }, std::chrono::seconds(60)));
        }
        return start;
    }
    // Takes a copy and leaves the batch in its slot, so looking at it doesn't change what the next
    // step finds.
    std::optional<PendingBatch> pending() { return run(ctx->pending.copy()); }
    std::string last(const std::string& kind) {
        const auto t = pet.texts(kind);
        return t.empty() ? std::string() : t.back();
    }
};

TEST_F(Prepare, ADropBecomesThePendingBatchBesideThePet) {
    make_context(true);
    const auto a = file("a.txt", kInvoiceText + "a");
    const auto b = file("b.txt", kInvoiceText + "b");
    const auto x = file("c.XYZ", kInvoiceText);
    bool stop_cleared_first = false;
    // Replaced before the drop, so it sees the moment the stop item appears. By then the old
    // request must be gone; cleared any later, the reset could swallow a stop chosen from the
    // item.
    ctx->pet.set_stop_reading_item = [&](bool show) {
        if (show) stop_cleared_first = !stop.requested();
    };
    stop.request();  // left over from an earlier reading
    // Six paths give two items and one rejection: repeats are dropped, also when written another
    // way, as with "./b.txt". Rejected files don't count in the progress, hence (1/2) and not
    // (1/3).
    EXPECT_EQ(drop({a, b, x, a, docs / "." / "b.txt", x}), TidyStart::Started);
    EXPECT_TRUE(stop_cleared_first);

    const auto batch = pending();
    ASSERT_TRUE(batch);
    EXPECT_EQ(batch->id, 1u);
    EXPECT_EQ(batch->category, Category::fatture);
    EXPECT_EQ(batch->folder_name, "Bollette luce");
    EXPECT_EQ(batch->destination_dir, (desktop / "Bollette luce").string());
    ASSERT_EQ(batch->items.size(), 2u);
    EXPECT_EQ(batch->items[0].proposed_name, "bolletta.txt");
    EXPECT_EQ(batch->items[1].proposed_name, "bolletta_b.txt");
    ASSERT_EQ(batch->rejected.size(), 1u);
    EXPECT_EQ(batch->rejected[0].reason, "Formato .xyz non supportato");
    EXPECT_FALSE(batch->move_files);

    const auto progress = pet.texts("notify");
    ASSERT_GE(progress.size(), 2u);
    EXPECT_EQ(progress[0], "Leggo a.txt (1/2)\u2026");
    EXPECT_EQ(progress[1], "Leggo b.txt (2/2)\u2026");
    EXPECT_EQ(last("notify"), "Ecco cosa propongo. c.XYZ: Formato .xyz non supportato");
    EXPECT_EQ(host->builds.size(), 1u);
    EXPECT_EQ(host->builds[0], (LogicalPoint{268, 280}));
    EXPECT_EQ(host->shown, 1);
    EXPECT_EQ(pet.tokens(), 1);
    EXPECT_EQ(pet.closes(), 1);
    const auto anims = pet.anims();
    EXPECT_NE(std::find(anims.begin(), anims.end(), PetAnim::read), anims.end());
    EXPECT_FALSE(pet.reading());

    // The page's view of it, and a new drop replaces it with the next id.
    const auto json = run(pending_batch_json(*ctx));
    EXPECT_EQ(json["id"], 1);
    EXPECT_EQ(json["items"][0]["status"], "ok");
    EXPECT_EQ(drop({b}), TidyStart::Started);
    EXPECT_EQ(pending()->id, 2u);
    EXPECT_EQ(last("say"), "Ecco cosa propongo");
    EXPECT_EQ(pet.finished(), 2);
}

TEST_F(Prepare, ANameThatIsNotUtf8IsReadByItsOwnBytes) {
    make_context();
    const auto raw = file("fattura\xFF.txt", kInvoiceText);
    drop({raw});
    const auto batch = pending();
    ASSERT_TRUE(batch);
    ASSERT_EQ(batch->items.size(), 1u);
    // The path keeps the raw byte, because one rebuilt from the cleaned text would name another
    // file. The replacement character belongs to the two text fields checked next.
    EXPECT_EQ(batch->items[0].source, raw);
    EXPECT_EQ(batch->items[0].original_name, "fattura\xEF\xBF\xBD.txt");
    EXPECT_EQ(batch->items[0].source_path, (docs.string() + "/fattura\xEF\xBF\xBD.txt"));
    EXPECT_EQ(batch->items[0].status, ItemStatus::ok);
    EXPECT_EQ(batch->items[0].sha256.size(), 64u);
    // A raw byte left in one of the strings would show up here, when the JSON is turned into text.
    EXPECT_NO_THROW((void)run(pending_batch_json(*ctx)).dump());
}

TEST_F(Prepare, NothingReadableIsSaidAndNothingWaits) {
    make_context();
    struct Case {
        std::vector<fs::path> paths;
        std::string said;
    };
    const auto x = file("a.XYZ", kInvoiceText);
    const auto y = file("b.png", kInvoiceText);
    const auto empty = file("vuoto.txt", "");
    // A folder whose name ends in ".pdf" gets past the check on the extension and fails when it is
    // read.
    fs::create_directories(docs / "cartella.pdf");
    // One bad file gets a line of its own, with its extension or name; two get a general one.
    // Wrong format and failed reading are told apart, so the four cases give four different lines.
    const Case cases[] = {
        {{x}, "Formato .xyz non supportato: lo lascio dov'è."},
        {{x, y}, "Non so leggere nessuno di questi file: provo con PDF, Word, TXT e MD."},
        {{docs / "cartella.pdf"},
         "cartella.pdf: Impossibile aprire il file: potrebbe essere stato spostato o mancano i permessi."},
        {{docs / "cartella.pdf", docs / "assente.txt"}, "Non sono riuscita a leggere nessuno di questi file."},
    };
    for (const auto& c : cases) {
        // Started, although nothing is usable: wrong formats and failed readings come out later,
        // through the pet, and not in the returned value.
        EXPECT_EQ(drop(c.paths), TidyStart::Started);
        EXPECT_EQ(last("error"), c.said);
        EXPECT_FALSE(pending());
    }
    EXPECT_EQ(requests.load(), 0);
    EXPECT_TRUE(host->builds.empty());
    // A file without text is still shown, to check by hand.
    EXPECT_EQ(drop({empty}), TidyStart::Started);
    ASSERT_TRUE(pending());
    EXPECT_EQ(pending()->items[0].proposed_name, "da_verificare_vuoto.txt");
    EXPECT_EQ(last("notify"),
              "Ecco cosa propongo. vuoto.txt: non trovo testo (forse è una scansione), l'ho segnato da verificare.");
}

TEST_F(Prepare, TheModelCannotServe) {
    make_context();
    const auto a = file("a.txt", kInvoiceText);
    // A broken runtime during the reading.
    script([](const std::string&) { return failing(ClassifyErrorKind::Start); });
    LogCapture log({"norvik_lib::commands"});
    drop({a});
    EXPECT_EQ(last("error"), "Il mio cervello non vuole accendersi: riprova tra poco.");
    // The pet's line stays simple, and the cause carried by the model's error goes to the log.
    EXPECT_TRUE(log.contains("classificazione: llama-server non parte: guasto"));
    script([](const std::string&) { return failing(ClassifyErrorKind::Timeout); });
    drop({a});
    // Every attempt unanswered: the reading fails as an HTTP error.
    EXPECT_EQ(last("error"), "Il mio cervello si è confuso: riprova tra poco.");
    EXPECT_FALSE(pending());

    // Too little memory: the low-memory line, and no download.
    model->total_ram = 4ULL << 30;
    drop({a});
    EXPECT_EQ(last("notify"), low_memory_text(4ULL << 30));
    EXPECT_FALSE(downloads.current);
    // The two failing drops above account for both requests, so the drop with too little memory
    // asked the model nothing.
    EXPECT_EQ(requests.load(), 2);
}

// Enough memory but no model yet (the welcome put off): a drop tries the
// download again. Offline it fails at once, and the pet says why, once,
// instead of "I'm downloading it"; while the download is still on its way
// the pet says it is downloading.
TEST_F(Prepare, ADropWithoutTheModelTriesItsDownloadAgainAndSaysHowThatWent) {
    make_context();
    const auto a = file("a.txt", kInvoiceText);
    // The constructor installed a model, so its file has to go before a drop can find it missing.
    fs::remove(dir.path() / "models" / "prova.gguf");
    // A server that takes the connection and never answers: still trying.
    const int silent = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(silent, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&address), length), 0);
    // Listening without ever accepting is enough: the kernel completes the connection and the
    // client waits for an answer that doesn't come. The port was left at zero, so the kernel
    // picked a free one, which getsockname reads back.
    ASSERT_EQ(::listen(silent, 4), 0);
    ASSERT_EQ(::getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const std::string silent_url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/prova.gguf";
    const std::string downloading = "Mi manca ancora il cervello: lo sto scaricando (0%)";
    struct Case {
        std::string url;
        std::chrono::milliseconds wait;
        std::string said;  // the last line, and the only one of the download
        BubbleMood mood;
    };
    // The wait is how long a drop gives the download to end. Ten minutes is a bound that an
    // immediate failure doesn't reach; with the silent server 50 ms pass without an answer, and
    // the pet says it is downloading.
    const Case cases[] = {
        // Nobody takes the connection: no internet. The drop that just tried
        // hears what the next one will do, and that its files stay.
        {"http://127.0.0.1:1/prova.gguf", std::chrono::minutes(10),
         "Non c'è connessione a internet: non posso scaricare il mio cervello. Riprovo quando mi ridai dei file: per "
         "ora questi restano dove sono.",
         BubbleMood::error},
        // No address at all (a model set by hand): the download's own failure.
        {"", std::chrono::minutes(10),
         "Non riesco a scaricare il mio cervello: il server ha risposto in modo inatteso. Se la rete chiede un accesso "
         "(hotel, ufficio), fallo prima dal browser; altrimenti serve una versione più nuova di Norvik.",
         BubbleMood::error},
        {silent_url, std::chrono::milliseconds(50), downloading, BubbleMood::progress},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        settings->update("x", [&](Config& cfg) { cfg.model.url = c.url; });
        model->download_answer_wait = c.wait;
        const std::size_t before = pet.lines().size();
        drop({a});
        const auto lines = pet.lines();
        ASSERT_GT(lines.size(), before);
        EXPECT_EQ(lines.back().text, c.said);
        EXPECT_EQ(lines.back().mood, c.mood);
        int downloading_said = 0;
        // Starting at the old size skips the lines of earlier rounds. Each comparison adds 0 or 1,
        // so the total must be 0 after a failed download and exactly 1 with the silent server.
        for (std::size_t i = before; i < lines.size(); ++i) downloading_said += lines[i].text == downloading;
        EXPECT_EQ(downloading_said, c.said == downloading ? 1 : 0);
        // The silent server's download would still be waiting. It is aborted and then joined, so
        // that nothing of it is left running when the round ends and the socket is closed.
        downloads.abort_current_if([](const DownloadState&) { return true; });
        run(join_cancelled_downloads(*model, "prova.gguf"));
    }
    ::close(silent);
    EXPECT_EQ(requests.load(), 0);
}

TEST_F(Prepare, StopsAndTheLinesThatTellThem) {
    make_context();
    std::vector<fs::path> files;
    for (char c : std::string("abc")) files.push_back(file(std::string(1, c) + ".txt", kInvoiceText + c));
    // Stopped while the model reads the second file: the first is shown.
    script([this](const std::string& body) -> asio::awaitable<Result> {
        if (asks_about(body, "b.txt")) {
            stop.request();
            // Only cancellation can end this wait in time: drop gives up after 60 seconds and the
            // timer runs for an hour. The stop must therefore interrupt a request in progress, not
            // just be noticed between files.
            asio::steady_timer forever(co_await asio::this_coro::executor, std::chrono::hours(1));
            co_await forever.async_wait(asio::use_awaitable);
        }
        co_return co_await answer_for(body);
    });
    drop(files);
    ASSERT_TRUE(pending());
    // Two files: "b.txt", interrupted during its request, and "c.txt", never begun.
    EXPECT_EQ(pending()->not_read, 2u);
    EXPECT_EQ(last("notify"),
              "Ho smesso di leggere: ecco i file già letti. Altri 2 non li ho letti e restano dove sono.");

    // Stopped before anything was read: nothing to show.
    run(ctx->pending.take_if(1));
    // The stop item appears before the first file is read, so asking for a stop at that moment
    // leaves nothing to show.
    ctx->pet.set_stop_reading_item = [this](bool show) {
        if (show) stop.request();
    };
    drop(files);
    EXPECT_EQ(last("say"), "Ho smesso di leggere.");
    EXPECT_EQ(pet.anims().back(), PetAnim::idle);
    EXPECT_FALSE(pending());
}

TEST_F(Prepare, CopiesMovesAndClouds) {
    const auto a = file("a.txt", kInvoiceText + "a");
    const auto twin = file("gemello.txt", kInvoiceText + "a");
    make_context();
    drop({a, twin});
    EXPECT_EQ(last("notify"), "Due file sono uguali: uno l'ho lasciato fuori.");
    EXPECT_EQ(pending()->items[1].status, ItemStatus::duplicate);
    EXPECT_EQ(pending()->items[1].proposed_name, "gemello.txt");

    // Moving asked for, but the archive is off: copies only, and the pet says so.
    settings->update("x", [](Config& c) { c.organizer.move_files = true; });
    // The context was made without the archive, so the wish to move isn't enough and the batch is
    // set to copy. The setting itself stays on and takes effect with the archive context made
    // below.
    drop({a});
    EXPECT_FALSE(pending()->move_files);
    EXPECT_EQ(last("say"), "Il mio archivio non è disponibile: questa volta copio soltanto, gli originali restano dove sono.");

    make_context(true);
    // The cloud is recognised from a folder name in the path; "OneDrive - Studio" counts as
    // OneDrive.
    const auto cloud = file("OneDrive - Studio/c.txt", kInvoiceText + "c");
    drop({cloud});
    EXPECT_TRUE(pending()->move_files);
    EXPECT_EQ(pending()->cloud_warning,
              "Alcuni file sono in OneDrive: spostandoli verranno rimossi anche dal cloud.");
}

TEST_F(Prepare, AHostileModelChangesNoFileAndLeavesNoFolder) {
    make_context(true);
    std::string emoji;
    for (int i = 0; i < 100; ++i) emoji += "\xF0\x9F\x93\x84";
    // Split in two because "f" is a hex digit and would be taken into the escape before it.
    const std::string bidi = "\xE2\x80\xAE" "fdp.exe";
    script([&](const std::string& body) -> asio::awaitable<Result> {
        // This folder name is made of dots and slashes alone and cleans to nothing, so the other
        // file's "/etc" is used, as "etc". Neither answer has a valid date, so type and sender
        // stay out of the file names.
        if (asks_about(body, "a.txt")) {
            co_return answer_json("fatture", "../../..", "../../etc/passwd", {{"mittente", "/etc"}, {"tipo", bidi}});
        }
        co_return answer_json("fatture", "/etc", emoji, {{"data_documento", "2024-13-45"}});
    });
    const auto a = file("a.txt", kInvoiceText + "a");
    const auto b = file("b.txt", kInvoiceText + "b");
    drop({a, b});
    const auto batch = pending();
    ASSERT_TRUE(batch);
    EXPECT_EQ(batch->folder_name, "etc") << "the first usable folder name, made safe";
    // The parent must be the Desktop itself: a name that climbed out or added a level would have
    // another one.
    EXPECT_EQ(fs::path(batch->destination_dir).parent_path(), desktop);
    EXPECT_EQ(batch->items[0].proposed_name, "etc passwd.txt");
    EXPECT_TRUE(batch->items[1].proposed_name.ends_with(".txt"));
    EXPECT_LE(batch->items[1].proposed_name.size(), kMaxNameBytes);
    // Nothing was written anywhere: no folder made, the originals untouched.
    EXPECT_TRUE(fs::is_empty(desktop));
    EXPECT_EQ(norvik::test::read_file(a), kInvoiceText + "a");
    EXPECT_EQ(std::distance(fs::directory_iterator(docs), fs::directory_iterator()), 2);
}

TEST_F(Prepare, ATemplateDestinationRenumbersTheNames) {
    settings->update("x", [](Config& c) { c.organizer.destinations[Category::fatture] = "Archivio/{categoria}/{anno}"; });
    make_context();
    script([](const std::string&) -> asio::awaitable<Result> {
        co_return answer_json("fatture", "Bollette", "bolletta", {{"data_documento", "2023-05-02"}});
    });
    // The year comes from the document's date and "Fatture" from its category, so this is where
    // the template leads. The file already there pushes "bolletta.txt" to "bolletta_2.txt".
    write_file(desktop / "Archivio" / "Fatture" / "2023" / "bolletta.txt", "già qui");
    drop({file("a.txt", kInvoiceText)});
    ASSERT_TRUE(pending());
    EXPECT_EQ(pending()->destination_dir, (desktop / "Archivio/Fatture/2023").string());
    EXPECT_EQ(pending()->items[0].proposed_name, "bolletta_2.txt");
    EXPECT_FALSE(pending()->destination_warning);

    // A drive letter has no meaning on this system, so the template is set aside: the batch goes
    // to the Desktop folder named by the model and carries a warning.
    settings->update("x", [](Config& c) { c.organizer.destinations[Category::fatture] = "D:\\Archivio"; });
    drop({file("b.txt", kInvoiceText + "b")});
    EXPECT_EQ(pending()->destination_dir, (desktop / "Bollette").string());
    EXPECT_EQ(pending()->destination_warning,
              "Su questo computer non esistono percorsi che cominciano con D:. Per ora i file vanno in " +
                  (desktop / "Bollette").string() + ".");
}

TEST_F(Prepare, ThePreviewWindowOpensOrTheBatchGoes) {
    make_context();
    const auto a = file("a.txt", kInvoiceText);
    host->label_taken_builds = 3;  // the old preview still closing
    drop({a});
    EXPECT_EQ(host->builds.size(), 4u);
    EXPECT_EQ(host->shown, 1);
    ASSERT_TRUE(pending());

    // Focus refused: only a warning, the window stays.
    host->builds.clear();
    host->fail_focus = true;
    LogCapture pet_log({"norvik_lib::pet_state"});
    drop({a});
    EXPECT_TRUE(pet_log.contains("focus anteprima: focus rifiutato"));
    EXPECT_EQ(pending()->id, 2u);

    // The label never frees: after 40 waits the opening fails and the batch goes.
    host->builds.clear();
    host->label_taken_builds = 100;
    LogCapture log({"norvik_lib::commands"});
    drop({a});
    // The first build and one after each of the 40 waits make 41, well short of the 100 that would
    // fail.
    EXPECT_EQ(host->builds.size(), 41u);
    EXPECT_TRUE(log.contains("anteprima: etichetta preview occupata"));
    EXPECT_EQ(last("error"), "Non riesco ad aprire l'anteprima: riprova.");
    EXPECT_FALSE(pending());

    // Without the pet's place the window is centred.
    host->label_taken_builds = 0;
    host->builds.clear();
    pet.rect.reset();
    drop({a});
    ASSERT_EQ(host->builds.size(), 1u);
    EXPECT_FALSE(host->builds[0]);
    EXPECT_TRUE(pet_log.contains("posizione della zirla non disponibile: anteprima al centro"));
}

TEST_F(Prepare, AFailedPreviewTakesOutOnlyItsOwnBatch) {
    make_context();
    host->fail_show = true;
    // Plays a newer batch that arrives while the window is being built. The failed opening must
    // remove its own batch by id and leave number 99 in the slot.
    host->before_build = [this]() -> asio::awaitable<void> {
        PendingBatch other;
        other.id = 99;
        co_await ctx->pending.store(other);
    };
    drop({file("a.txt", kInvoiceText)});
    ASSERT_TRUE(pending());
    EXPECT_EQ(pending()->id, 99u);
    EXPECT_EQ(last("error"), "Non riesco ad aprire l'anteprima: riprova.");
    // The page's leave button for another batch changes nothing.
    run(cancel_batch(*ctx, 5));
    EXPECT_TRUE(pending());
    run(cancel_batch(*ctx, 99));
    EXPECT_FALSE(pending());
}

TEST_F(Prepare, WhatBeginTidyUpRefuses) {
    make_context();
    const auto a = file("a.txt", kInvoiceText);
    LogCapture log({"norvik_lib::commands"});
    // The limit is checked on the paths as given, before repeats are dropped: 201 copies of one
    // path are refused, while 200 of them, further down, give a single item.
    EXPECT_EQ(drop(std::vector<fs::path>(201, a)), TidyStart::Refused);
    EXPECT_EQ(last("error"), "Sono troppi file insieme: dammene al massimo 200.");
    EXPECT_EQ(drop({}), TidyStart::Refused);
    EXPECT_EQ(last("error"), "Non riesco a prendere questi file: trascinali da una cartella del computer.");
    // On Linux a backslash is an ordinary character in a path, so the last two count as relative;
    // the first is absolute but has the form of a network share.
    EXPECT_EQ(drop({"//server/share/a.txt", "relativo.txt", "\\\\nas\\x.txt", "C:\\x.txt"}), TidyStart::Refused);
    EXPECT_TRUE(log.contains("percorso rifiutato: //server/share/a.txt"));
    EXPECT_TRUE(log.contains("percorso rifiutato: relativo.txt"));
    EXPECT_TRUE(pet.tray().empty()) << "a refusal touches neither the tray nor the reading";
    EXPECT_FALSE(pet.reading());

    EXPECT_EQ(drop(std::vector<fs::path>(200, a)), TidyStart::Started);
    EXPECT_TRUE(log.contains("drop di 200 file"));
    EXPECT_EQ(pending()->items.size(), 1u);
    // One bad path among good ones doesn't refuse the drop. The tray then shows two pairs, on and
    // off, for the two readings that started.
    EXPECT_EQ(drop({"//srv/x.txt", a}), TidyStart::Started);
    EXPECT_EQ(pet.tray(), (std::vector<bool>{true, false, true, false}));
}

TEST_F(Prepare, OneReadingAtATime) {
    make_context();
    const auto a = file("a.txt", kInvoiceText);
    std::atomic<bool> inside{false}, release{false};
    script([&](const std::string& body) -> asio::awaitable<Result> {
        inside = true;
        // Waits with a timer, so the runtime's thread stays free for other work. The test must set
        // "release", or the reading never ends.
        while (!release) {
            asio::steady_timer t(co_await asio::this_coro::executor, std::chrono::milliseconds(5));
            co_await t.async_wait(asio::use_awaitable);
        }
        co_return co_await answer_for(body);
    });
    // Called directly, because the drop helper would wait for an end that can't come before the
    // release.
    EXPECT_EQ(begin_tidy_up(ctx, {a}, false), TidyStart::Started);
    ASSERT_TRUE(norvik::test::wait_until([&] { return inside.load(); }, std::chrono::seconds(30)));
    EXPECT_EQ(begin_tidy_up(ctx, {a}, false), TidyStart::Busy);
    EXPECT_EQ(last("notify"), "Un attimo, sto ancora leggendo!");
    const auto lines = pet.lines();
    EXPECT_EQ(lines.back().ms, 3000u);
    EXPECT_EQ(begin_tidy_up(ctx, {a}, true), TidyStart::Busy);
    EXPECT_EQ(pet.lines().size(), lines.size()) << "the arrival notice asks quietly";
    EXPECT_TRUE(pet.reading());
    release = true;
    ASSERT_TRUE(norvik::test::wait_until([&] { return pet.finished() == 1; }, std::chrono::seconds(30)));
    EXPECT_FALSE(pet.reading());
}

TEST(ReadingGuard, ATaskThatNeverRunsStillEndsTheReading) {
    TidyFixture f;
    f.install_model();
    // A runtime of its own, so the test can destroy it and see what happens to the work still
    // queued.
    auto own = std::make_unique<Runtime>(1, 1);
    auto ctx = std::make_shared<TidyContext>(*own, *f.settings, *f.model, nullptr, "PC\\x", std::nullopt, f.stop, f.ids, f.undo_lock);
    ctx->pet = f.pet.services();
    own->shutdown();  // the task is queued but never runs
    EXPECT_EQ(begin_tidy_up(ctx, {f.docs / "a.txt"}, false), TidyStart::Started);
    EXPECT_EQ(f.pet.finished(), 0);
    // The test lets go of the context first; the queued task is then dropped with the runtime, and
    // that counts the reading as finished. The file is never written, as no task gets to open it.
    ctx.reset();
    own.reset();  // the queued task is dropped with its guard
    EXPECT_EQ(f.pet.finished(), 1);
    EXPECT_FALSE(f.pet.reading());
}

// ---- archived copies ----

class Archived : public ::testing::Test, public TidyFixture {
protected:
    Archived() { open_archive(); }
    // Records one tidied document with the digest; its file is written when `present`.
    std::int64_t record(const std::string& digest, const fs::path& folder, const std::string& name, bool present,
                        const std::string& machine = "PC-PROVA\\utente", const std::string& at = "2026-03-05 10:12:00") {
        // The text "abc" doesn't hash to the digest the tests pass, and lookups still count the
        // file as present: the search compares stored digests and checks that the file exists,
        // without hashing it again.
        NewDocument d;
        d.source_path = docs / name;
        d.dest_name = name;
        d.sha256 = digest;
        d.size = 3;
        NewOperation op;
        op.dest_dir = folder;
        op.machine = machine;
        op.documents = {d};
        const auto id = store->record_tidy_operation(op, "2026-03-05").value();
        auto db = store->lock();
        // The time is rewritten in the table so a test can decide which copy is older; with the
        // default, rows share the same time.
        EXPECT_TRUE(db->exec(("UPDATE operations SET created_at = '" + at + "' WHERE id = " + std::to_string(id)).c_str()));
        if (present) write_file(folder / name, "abc");
        return *sqlite::query_i64(db.connection(), "SELECT max(id) FROM documents").value();
    }
    std::optional<DuplicateOf> lookup(const std::string& digest) {
        // The probes are new at each lookup, so a file removed between two lookups isn't
        // remembered as present.
        return find_archived_copies(store, "PC-PROVA\\utente",
                                    std::make_shared<ProbeSession>(std::make_shared<PathProbes>()))(digest);
    }
    const std::string sha = std::string(63, 'a') + "b";
    fs::path tidied = dir.path() / "Desktop" / "Fatture";
};

TEST_F(Archived, PresentCopiesOnThisComputerWin) {
    EXPECT_FALSE(lookup(sha));
    const auto older = record(sha, tidied, "vecchia.pdf", true, "PC-PROVA\\utente", "2025-01-02 03:04:05");
    record(sha, tidied, "cancellata.pdf", false);
    // Newer than "vecchia.pdf", which still wins: a copy present here comes before a later date.
    // "cancellata.pdf" belongs to this computer but has no file, so it doesn't count.
    const auto elsewhere = record(sha, "C:\\Users\\x\\Documenti\\Altro", "lontana.pdf", false, "ALTRO\\x");
    const auto found = lookup(sha);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->document_id, older);
    EXPECT_EQ(found->organized_at, "2025-01-02 03:04:05");
    EXPECT_EQ(found->where_label, "Desktop/Fatture");
    // Upper case finds the same rows.
    std::string upper = sha;
    for (char& c : upper) c = static_cast<char>(std::toupper(c));
    EXPECT_EQ(lookup(upper)->document_id, older);
    // Without a present copy here, the newest copy elsewhere, labelled so.
    fs::remove(tidied / "vecchia.pdf");
    const auto far = lookup(sha);
    ASSERT_TRUE(far);
    EXPECT_EQ(far->document_id, elsewhere);
    EXPECT_EQ(far->where_label, "Documenti/Altro, su un altro computer");
    // A machine that differs in letter case is another computer.
    record(sha, tidied, "maiuscole.pdf", true, "pc-prova\\utente");
    EXPECT_EQ(lookup(sha)->where_label, "Desktop/Fatture, su un altro computer");
}

TEST_F(Archived, RemovedRowsOldRowsAndBadRows) {
    const auto removed = record(sha, tidied, "tolta.pdf", true);
    // The archive is new, so the operation just recorded has id 1. Its file is still on disk; the
    // undone mark alone takes the document out of the search.
    store->mark_operation_undone(1, true, std::vector<std::int64_t>{removed}).value();
    EXPECT_FALSE(lookup(sha)) << "a document put back by an undo is never a copy";
    // Twenty-one newer copies elsewhere push the one present here out of reach.
    const auto here = record(sha, tidied, "qui.pdf", true);
    // These twenty rows share the time of "qui.pdf" and are recorded after it. With them in front,
    // the lookup answers from elsewhere although a copy is present here.
    for (int i = 0; i < 20; ++i) record(sha, "/altrove", "x" + std::to_string(i) + ".pdf", false, "ALTRO\\x");
    EXPECT_EQ(lookup(sha)->where_label, "altrove, su un altro computer");
    {
        // The block releases the store before the lookup uses it again. Values of the wrong kind
        // go into two rows, one of them the newest operation; the search must then report no copy
        // and log the reason, not throw.
        auto db = store->lock();
        ASSERT_TRUE(db->exec(("UPDATE documents SET dest_name = x'00ff' WHERE id = " + std::to_string(here)).c_str()));
        ASSERT_TRUE(db->exec("UPDATE operations SET on_stick = 'no' WHERE id = (SELECT max(id) FROM operations)"));
    }
    LogCapture log({"norvik_lib::commands"});
    EXPECT_FALSE(lookup(sha));
    EXPECT_TRUE(log.contains("ricerca duplicati: archivio: ")) << log.text();
}

TEST_F(Archived, ADropFindsItsTidiedCopy) {
    install_model();
    make_context(true);
    const auto a = docs / "a.txt";
    write_file(a, kInvoiceText);
    // Computed with the program's own digest function, so the recorded row matches the file
    // whatever its text.
    const std::string sha_of_a = file_sha256(a).value().sha256;
    record(sha_of_a, tidied, "a-riordinato.txt", true);
    EXPECT_EQ(begin_tidy_up(ctx, {a}, false), TidyStart::Started);
    ASSERT_TRUE(norvik::test::wait_until([&] { return pet.finished() == 1; }, std::chrono::seconds(30)));
    const auto batch = run(ctx->pending.copy());
    ASSERT_TRUE(batch);
    EXPECT_EQ(batch->items[0].status, ItemStatus::duplicate);
    EXPECT_EQ(batch->items[0].duplicate_of->where_label, "Desktop/Fatture");
    const auto said = pet.texts("notify");
    EXPECT_EQ(said.back(), "Questo l'avevo già riordinato il 5 marzo (Desktop/Fatture): l'ho lasciato fuori.");
}

// ---- locating and opening ----

TEST_F(Archived, LocateAndOpen) {
    make_context(true);
    std::vector<fs::path> opened;
    bool refuse = false;
    // Takes the place of the system's opener: it records the path or refuses, according to the
    // flag, which is read at each call.
    ctx->open_file = [&](const fs::path& p) -> std::expected<void, std::string> {
        if (refuse) return std::unexpected(std::string("GIO: errore nessuna applicazione"));
        opened.push_back(p);
        return {};
    };
    const auto here = record(sha, tidied, "qui.pdf", true);
    const auto gone = record(sha, tidied, "sparito.pdf", false);
    // A folder will stand where the document should be; it exists but isn't a file, so it is
    // refused like a missing one.
    const auto folder = record(sha, tidied, "cartella", false);
    fs::create_directories(tidied / "cartella");
    // The same path as the first document, with its file on disk: the machine name alone makes it
    // unreachable.
    const auto far = record(sha, tidied, "qui.pdf", true, "ALTRO\\x");
    const std::pair<std::int64_t, std::string> refusals[] = {
        {999, "Non trovo questo documento: forse il riordino è stato annullato."},
        {gone, "Il file non c'è più: forse l'hai spostato o rinominato."},
        {folder, "Il file non c'è più: forse l'hai spostato o rinominato."},
        {far, "È su un altro computer: da qui non lo raggiungo."},
    };
    for (const auto& [id, text] : refusals) EXPECT_EQ(run(locate_document(*ctx, id)).error(), text) << id;
    EXPECT_EQ(run(locate_document(*ctx, here)).value(), tidied / "qui.pdf");

    EXPECT_TRUE(run(open_archived_document(*ctx, here)));
    EXPECT_EQ(opened, std::vector<fs::path>{tidied / "qui.pdf"});
    EXPECT_EQ(pet.anims().back(), PetAnim::read);
    refuse = true;
    LogCapture log({"norvik_lib::commands"});
    EXPECT_EQ(run(open_archived_document(*ctx, here)).error(), "Non riesco ad aprirlo.");
    EXPECT_TRUE(log.contains("apertura del documento " + std::to_string(here) + ": GIO: errore nessuna applicazione"));

    // Without the archive, even the id that was located a moment ago is refused.
    make_context(false);
    EXPECT_EQ(run(locate_document(*ctx, here)).error(),
              "Il mio archivio non è disponibile: storico, annulla e scadenze sono spenti.");
}

// Where no file manager answers and no folder opens, the document's whole
// folder is named: its name alone (the Desktop's "Fatture") may be that of
// another folder of the user's.
TEST_F(Archived, ADocumentThatCannotBeShownIsNamedByItsWholeFolder) {
    make_context(true);
    std::vector<fs::path> revealed;
    // Always fails, so the text with the folder is reached; the paths are kept to check which file
    // it was asked to show.
    ctx->neighbours.reveal_file = [&](const fs::path& p) -> std::expected<void, std::string> {
        revealed.push_back(p);
        return std::unexpected(std::string("nessun gestore di file; nemmeno l'applicazione predefinita apre la cartella"));
    };
    const auto here = record(sha, tidied, "qui.pdf", true);
    const std::pair<Language, std::string> cases[] = {
        {Language::it, "Non riesco a mostrarlo nella cartella: è in " + tidied.string() + "."},
        {Language::en, "I can't show it in its folder: it's in " + tidied.string() + "."},
    };
    for (const auto& [language, text] : cases) {
        set_ui_language(language);  // the reveal speaks from the runtime's threads
        LogCapture log({"norvik_lib::commands"});
        EXPECT_EQ(run(reveal_archived_document(*ctx, here)).error(), text);
        EXPECT_TRUE(log.contains("cartella del documento " + std::to_string(here) + ": nessun gestore di file"))
            << log.text();
    }
    set_ui_language(Language::it);
    EXPECT_EQ(revealed, std::vector<fs::path>(2, tidied / "qui.pdf"));
}

}  // namespace
}  // namespace norvik::organizer::test
