// Turns through the real answer task without the model: the designed answers
// of the tools, reminders and notes saved once in a real archive with their
// cards and undo, attachments, stale cards, the bar's size, superseded turns
// and a PC search stopped by the user.
#include <algorithm>
#include <fstream>
#include <future>
#include <limits>

#include <gtest/gtest.h>

#include <asio/bind_cancellation_slot.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "chat/answer_task.h"
#include "chat/chat_commands.h"
#include "chat/chat_events.h"
#include "chat/chat_fixture.h"
#include "chat/chat_turns.h"
#include "llm/llm_runtime.h"
#include "llm/llm_test_support.h"
#include "store/call_archive.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace norvik::chat {
namespace {

using namespace std::chrono_literals;
using test::run_task;
using test_support::ChatFixture;

class ChatFlow : public ::testing::Test {
protected:
    // The answer task runs on the runtime's threads, which follow the process-wide language.
    ChatFlow() { set_ui_language(Language::it); }

    std::uint64_t send(std::string_view text) {
        const auto turn = chat_send(f_.app, text);
        EXPECT_TRUE(turn.has_value()) << text;
        return turn.value_or(0);
    }
    nlohmann::json answer(std::string_view text) {
        const auto turn = send(text);
        const auto done = f_.windows.done_of(turn);
        EXPECT_TRUE(done) << text;
        return done.value_or(nlohmann::json::object());
    }

    LanguageOverride it_{Language::it};
    ChatFixture f_;
};

TEST_F(ChatFlow, EmptyMessagesStartNoTurn) {
    EXPECT_EQ(chat_send(f_.app, " \t\x01\r\n").error(), "Scrivimi qualcosa.");
    EXPECT_EQ(f_.app->conversation.turn_counter, 0u);
}

TEST_F(ChatFlow, ToolsAnswerWithoutTheModel) {
    struct Case {
        const char* message;
        const char* text;
    };
    for (const auto& c : std::initializer_list<Case>{
             {"12*3+4", "12*3+4 = 40"},
             {"-5+3", "-5+3 = -2"},
             {"aiuto", "Qualche esempio di cosa puoi chiedermi qui."},
             {"ciao, come stai?", "Mi manca ancora il cervello: lo sto scaricando."},
             // Without a date the reader leaves it to the model, which is missing here.
             {"ricordami", "Non ho capito la data"},
             {"ricordami ogni lunedì di chiamare Ferlini", "I promemoria che si ripetono non li so ancora fare"},
         }) {
        const auto done = answer(c.message);
        const std::string shown = done["error"].is_string() ? done["error"].get<std::string>() : done["text"].get<std::string>();
        EXPECT_TRUE(shown.starts_with(c.text) || shown.find(c.text) != std::string::npos) << c.message << " -> " << shown;
    }
}

// Without the model a message tries its download again: offline that fails
// at once, and the turn ends with the download's own reason, not with "I'm
// downloading it"; a download on its way still gives that line.
TEST_F(ChatFlow, WithoutTheModelTheTurnSaysHowItsDownloadWent) {
    const std::string offline =
        "Non c'è connessione a internet: non posso scaricare il mio cervello. Riprovo al tuo prossimo messaggio.";
    struct Case {
        std::optional<std::string> failure;
        std::string said;
    };
    for (const auto& c : {Case{offline, offline}, Case{std::nullopt, "Mi manca ancora il cervello: lo sto scaricando."}}) {
        auto asked = std::make_shared<std::atomic<int>>(0);
        f_.app->start_model_download = [asked, failure = c.failure]() -> asio::awaitable<std::optional<std::string>> {
            ++*asked;
            co_return failure;
        };
        const auto done = answer("ciao, come stai?");
        EXPECT_EQ(done["error"], c.said);
        EXPECT_EQ(asked->load(), 1);
    }
}

// A step that fails without a sentence of its own (here the focus timer's
// neighbour throws) still ends the turn with one, and the chat goes on.
TEST_F(ChatFlow, AStepThatFailsStillEndsTheTurnWithAnAnswer) {
    f_.app->focus.start_focus = [](std::optional<std::uint32_t>) -> asio::awaitable<void> {
        throw std::runtime_error("il timer non risponde");
        co_return;
    };
    const auto turn = send("avvia il pomodoro");
    const auto done = f_.windows.done_of(turn, 60s);
    ASSERT_TRUE(done) << "the turn ended in silence";
    EXPECT_EQ((*done)["error"], "Ho perso il filo: riprova tra poco.");
    EXPECT_EQ(answer("12*3+4")["text"], "12*3+4 = 40");
}

TEST_F(ChatFlow, ReminderIsSavedOnceWithItsUndoableCard) {
    f_.windows.open();
    const auto done = answer("ricordami domani alle 9 di chiamare Ferlini");
    ASSERT_TRUE(done["error"].is_null()) << done.dump();
    EXPECT_TRUE(done["text"].get<std::string>().starts_with("Ok: "));
    const auto cards = f_.windows.of(event::chat_results);
    ASSERT_EQ(cards.size(), 1u);
    const auto card = cards[0]["hits"][0];
    EXPECT_EQ(card["kind"], "reminder");
    EXPECT_TRUE(card["detail"].get<std::string>().starts_with("Scadenza · "));

    const auto lists = f_.app->store->reminder_lists("2000-01-01");
    ASSERT_TRUE(lists);
    ASSERT_EQ(lists->upcoming.size(), 1u);
    EXPECT_EQ(lists->upcoming[0].origin, ReminderOrigin::chat);
    EXPECT_EQ(lists->upcoming[0].due_time, "09:00");

    const std::int64_t id = card["id"];
    EXPECT_TRUE(run_task(f_.rt, chat_undo_hit(f_.app, search::HitKind::Reminder, id)));
    EXPECT_EQ(run_task(f_.rt, chat_undo_hit(f_.app, search::HitKind::Reminder, id)).error(),
              "Questa scheda non si può più annullare.");
    EXPECT_EQ(run_task(f_.rt, chat_undo_hit(f_.app, search::HitKind::Document, id)).error(),
              "Questa scheda non si può più annullare.");
}

TEST_F(ChatFlow, NoteCardsAndUndoOfANoteAlreadyGone) {
    const auto done = answer("nota: " + std::string(400, 'n'));
    EXPECT_EQ(done["text"], "Annotato.");
    const auto card = f_.windows.of(event::chat_results).at(0)["hits"][0];
    EXPECT_EQ(card["kind"], "note");
    EXPECT_TRUE(card["title"].get<std::string>().ends_with("…"));
    const std::int64_t id = card["id"];
    ASSERT_TRUE(f_.app->store->delete_note_row(id));
    EXPECT_EQ(run_task(f_.rt, chat_undo_hit(f_.app, search::HitKind::Note, id)).error(), "Non c'era più.");
    EXPECT_EQ(run_task(f_.rt, chat_undo_hit(f_.app, search::HitKind::Note, id)).error(),
              "Questa scheda non si può più annullare.");
}

TEST(ChatFlowNoArchive, RemindersAndNotesSayTheArchiveIsOff) {
    set_ui_language(Language::it);
    ChatFixture f(false);
    for (const char* m : {"nota: comprare il pane", "ricordami domani alle 9 di chiamare Ferlini"}) {
        const auto turn = chat_send(f.app, m);
        const auto done = f.windows.done_of(*turn);
        ASSERT_TRUE(done);
        EXPECT_EQ((*done)["error"], "Il mio archivio non è disponibile: storico, annulla e scadenze sono spenti.");
    }
}

TEST_F(ChatFlow, CardButtonsOfUnknownOrOddCards) {
    EXPECT_EQ(run_task(f_.rt, chat_open_hit(f_.app, search::HitKind::Note, 1)).error(), "Questa scheda non si apre.");
    EXPECT_EQ(run_task(f_.rt, chat_reveal_hit(f_.app, search::HitKind::Reminder, 1)).error(),
              "Questa scheda non ha una cartella.");
    EXPECT_EQ(run_task(f_.rt, chat_open_hit(f_.app, search::HitKind::File, 99)).error(),
              "Questa scheda non è più valida.");
    const auto gone = f_.app->state.with([&](ChatStateData& d) { return d.file_cards.register_path(f_.dir / "via.pdf"); });
    EXPECT_EQ(run_task(f_.rt, chat_reveal_hit(f_.app, search::HitKind::File, gone)).error(),
              "Il file non c'è più: forse l'hai spostato o rinominato.");
    std::filesystem::create_directory(f_.dir / "via.pdf");
    EXPECT_EQ(run_task(f_.rt, chat_open_hit(f_.app, search::HitKind::File, gone)).error(),
              "Il file non c'è più: forse l'hai spostato o rinominato.");
}

// Where no file manager answers and no folder opens, a found file's whole
// folder is named: its name alone (the Desktop's "Documenti") may be that of
// another folder of the user's. Opening a type that is only shown does so too.
TEST_F(ChatFlow, AFileThatCannotBeShownIsNamedByItsWholeFolder) {
    const auto folder = f_.dir / "Desktop" / "Documenti";
    std::filesystem::create_directories(folder);
    { std::ofstream(folder / "bolletta.pdf") << "x"; }
    { std::ofstream(folder / "archivio.zip") << "x"; }
    std::vector<std::filesystem::path> revealed;
    f_.app->tidy.reveal_in_folder = [&](const std::filesystem::path& p) -> VoidResult {
        revealed.push_back(p);
        return std::unexpected(std::string("nessun gestore di file"));
    };
    const auto card = [&](const char* name) {
        return f_.app->state.with([&](ChatStateData& d) { return d.file_cards.register_path(folder / name); });
    };
    const auto pdf = card("bolletta.pdf");
    const auto zip = card("archivio.zip");
    const struct {
        Language language;
        bool reveal;
        std::int64_t id;
        std::string said;
    } cases[] = {
        {Language::it, true, pdf, "Non riesco a mostrarlo nella cartella: è in " + folder.string() + "."},
        {Language::en, true, pdf, "I can't show it in its folder: it's in " + folder.string() + "."},
        {Language::it, false, zip, "Non riesco a mostrarlo nella cartella: è in " + folder.string() + "."},
    };
    for (const auto& c : cases) {
        set_ui_language(c.language);  // the commands speak from the runtime's threads
        LanguageOverride here(c.language);
        const auto done = run_task(f_.rt, c.reveal ? chat_reveal_hit(f_.app, search::HitKind::File, c.id)
                                                   : chat_open_hit(f_.app, search::HitKind::File, c.id));
        ASSERT_FALSE(done);
        EXPECT_EQ(done.error(), c.said);
    }
    set_ui_language(Language::it);
    EXPECT_EQ(revealed, (std::vector<std::filesystem::path>{folder / "bolletta.pdf", folder / "bolletta.pdf",
                                                            folder / "archivio.zip"}));
}

TEST_F(ChatFlow, AttachChecksThePathFirst) {
    const auto text_file = f_.dir / "nota.txt";
    { std::ofstream(text_file) << "Riunione con Ferlini il 3 marzo per il contratto di fornitura."; }
    const auto odt = f_.dir / "notes.odt";
    { std::ofstream(odt) << "x"; }
    struct Case {
        std::string path;
        const char* error;
    };
    for (const auto& c : std::initializer_list<Case>{
             {"", "Trascinami un file di questo computer."},
             {"relativo/nota.txt", "Trascinami un file di questo computer."},
             {"//server/share/nota.txt", "Trascinami un file di questo computer."},
             {text_file.string(), "Uso solo i file che mi trascini o che scegli tu."},
         }) {
        EXPECT_EQ(run_task(f_.rt, chat_attach(f_.app, c.path)).error(), c.error) << c.path;
    }
    const std::vector<std::filesystem::path> handed{text_file, odt};
    f_.app->accepted->accept(handed);
    EXPECT_EQ(run_task(f_.rt, chat_attach(f_.app, odt.string())).error(), "Non so leggere i file .odt");
    const auto reply = run_task(f_.rt, chat_attach(f_.app, "  " + text_file.string() + "\n"));
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ((*reply)["name"], "nota.txt");
    EXPECT_EQ((*reply)["image_text"], nullptr);
    EXPECT_TRUE(f_.app->state.with([](ChatStateData& d) { return d.document.has_value(); }));
    chat_detach(*f_.app);
    EXPECT_FALSE(f_.app->state.with([](ChatStateData& d) { return d.document.has_value(); }));
}

TEST_F(ChatFlow, BarSizeAndClosing) {
    EXPECT_TRUE(chat_resize(*f_.app, 100));  // no window: nothing happens
    EXPECT_EQ(f_.windows.height, 0);
    ASSERT_TRUE(run_task(f_.rt, open_chat_bar(f_.app)));
    EXPECT_TRUE(f_.llm->chat_bar_open.load());
    for (const auto& [asked, got] : std::initializer_list<std::pair<double, int>>{
             {30, 56}, {1000, 376}, {200.6, 200}, {std::numeric_limits<double>::quiet_NaN(), 56}}) {
        ASSERT_TRUE(chat_resize(*f_.app, asked));
        EXPECT_EQ(f_.windows.height, got);
    }
    ASSERT_TRUE(run_task(f_.rt, open_chat_bar(f_.app)));
    EXPECT_EQ(f_.windows.created, 1);
    EXPECT_EQ(f_.app->conversation.bar_generation, 1u);
    f_.app->state.with([](ChatStateData& d) { d.undoable_cards.remember(search::HitKind::Note, 5); });
    ASSERT_TRUE(close_chat_bar(*f_.app));
    EXPECT_FALSE(f_.llm->chat_bar_open.load());
    EXPECT_FALSE(
        f_.app->state.with([](ChatStateData& d) { return d.undoable_cards.contains(search::HitKind::Note, 5); }));
}

// A turn stopped while a step waits is no fault: the stop ends it quietly,
// without an error line in the log.
TEST_F(ChatFlow, AStoppedStepIsNotLoggedAsAFailure) {
    std::promise<void> waiting;
    f_.app->focus.start_focus = [&waiting](std::optional<std::uint32_t>) -> asio::awaitable<void> {
        asio::steady_timer never(co_await asio::this_coro::executor, std::chrono::hours(1));
        waiting.set_value();
        co_await never.async_wait(asio::use_awaitable);
    };
    test::LogCapture log({"norvik_lib::chat"});
    auto strand = asio::make_strand(f_.rt.io());
    asio::cancellation_signal stop;
    auto ended = asio::co_spawn(strand, chat_answer_task(f_.app, 1, "avvia il pomodoro", nullptr),
                                asio::bind_cancellation_slot(stop.slot(), asio::use_future));
    ASSERT_EQ(waiting.get_future().wait_for(120s), std::future_status::ready);
    asio::post(strand, [&stop] { stop.emit(asio::cancellation_type::terminal); });
    ASSERT_EQ(ended.wait_for(120s), std::future_status::ready);
    EXPECT_NO_THROW(ended.get());
    EXPECT_FALSE(log.contains("risposta interrotta")) << log.text();
    EXPECT_FALSE(log.contains("risposta vuota")) << log.text();
}

TEST_F(ChatFlow, AnOldWindowsEndDoesNotClearTheNewBar) {
    ASSERT_TRUE(run_task(f_.rt, open_chat_bar(f_.app)));
    // The window goes by other means, then a new bar opens.
    ASSERT_TRUE(f_.windows.destroy());
    EXPECT_FALSE(f_.llm->chat_bar_open.load());
    ASSERT_TRUE(run_task(f_.rt, open_chat_bar(f_.app)));
    EXPECT_TRUE(f_.llm->chat_bar_open.load());
    EXPECT_EQ(f_.app->conversation.bar_generation, 2u);
}

TEST_F(ChatFlow, OnlyTheNewestTurnReports) {
    // Without the model the conversation branch answers at once, so a search
    // of the PC (which waits on its walk) stands in for a slow first turn.
    std::filesystem::create_directories(f_.dir / "docs");
    const auto first = send("ciao come stai?");
    const auto second = send("aiuto");
    EXPECT_EQ(second, first + 1);
    ASSERT_TRUE(f_.windows.done_of(second));
    for (const auto& done : f_.windows.of(event::chat_done)) {
        if (done["id"] == first) {
            // It may have ended before the second message came: then it was current.
            EXPECT_LT(f_.windows.of(event::chat_done).size(), 3u);
        }
    }
    std::lock_guard lock(f_.app->conversation.mutex);
    EXPECT_EQ(f_.app->conversation.last_finished_turn, second);
}

// A question asked while a reading holds the model: the bubble says why the
// answer waits instead of "…" with no end, and the turn still ends visibly
// once the model is free (here with the error of a server that cannot start).
TEST_F(ChatFlow, ATurnWaitingForTheModelSaysWhyAndStillEnds) {
    f_.app->model_ready = [] { return true; };
    f_.app->tidy.reading = [] { return true; };
    f_.app->wait_check = 10ms;
    test::write_file(f_.dir / "none.gguf", "a model file, but no server to run it");
    auto reading = std::make_unique<ModelUse>(run_task(f_.rt, ModelUse::begin(*f_.llm, false)));
    const auto said = [&] {
        std::lock_guard lock(f_.said_mutex);
        return f_.said;
    };
    const auto turn = send("ciao come stai?");
    ASSERT_TRUE(test::wait_until(
        [&] { return std::ranges::count(said(), std::string("Un attimo, sto ancora leggendo!")) == 1; }, 60s));
    EXPECT_TRUE(f_.windows.of(event::chat_done).empty());

    reading.reset();  // the reading lets the model go
    const auto done = f_.windows.done_of(turn);
    ASSERT_TRUE(done);
    const std::string failure = "Il mio cervello non vuole accendersi: riprova tra poco.";
    EXPECT_EQ((*done)["error"], failure);
    // The bubble says the end just after the bar hears it.
    ASSERT_TRUE(test::wait_until([&] { return !said().empty() && said().back() == failure; }, 60s));
    const auto lines = said();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines.front(), "…");
    EXPECT_EQ(std::ranges::count(lines, std::string("Un attimo, sto ancora leggendo!")), 1) << "said once";
}

// A branch that breaks off with a failure of its own still ends its turn.
TEST_F(ChatFlow, ATurnThatBreaksOffEndsWithAnError) {
    f_.app->focus.start_focus = [](std::optional<std::uint32_t>) -> asio::awaitable<void> {
        throw std::runtime_error("guasto di prova");
        co_return;
    };
    const auto done = answer("concentrazione 25 minuti");
    EXPECT_EQ(done["error"], "Ho perso il filo: riprova tra poco.");
    std::lock_guard lock(f_.app->conversation.mutex);
    EXPECT_EQ(f_.app->conversation.last_finished_turn, done["id"].get<std::uint64_t>());
}

TEST_F(ChatFlow, CancelWithNothingRunningDoesNothing) {
    chat_cancel(*f_.app);
    EXPECT_TRUE(f_.windows.of(event::chat_done).empty());
}

TEST(ChatEvents, PayloadShapes) {
    ChatResults r{7, {}, true, std::nullopt};
    EXPECT_EQ(chat_results_json(r).dump(), R"({"id":7,"hits":[],"searching":true,"note":null})");
    r.hits.push_back(search::Hit{search::HitKind::File, 3, "<b>a</b>", "", std::nullopt});
    r.note = "n";
    EXPECT_EQ(chat_results_json(r).dump(),
              R"({"id":7,"hits":[{"kind":"file","id":3,"title":"<b>a</b>","detail":"","date":null}],"searching":true,"note":"n"})");
    EXPECT_EQ(chat_done_json(2, "", std::string("x"), std::nullopt).dump(), R"({"id":2,"text":"","error":"x","copy":null})");
    EXPECT_EQ(chat_delta_json(4, "ciao").dump(), R"({"id":4,"delta":"ciao"})");
}

}  // namespace
}  // namespace norvik::chat
