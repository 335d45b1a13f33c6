// The chat's neighbours as the application wires them: the result cards'
// documents open and show through the tidy-up, "basta" stops its reading, and
// focus requests reach the desktop's session, found when asked because the
// desktop starts after the chat. The desktop's event loop is a thread of its
// own and the file manager a recorder; the archive is real.
#include <fstream>

#include <gtest/gtest.h>

#include "app/app_state.h"
#include "app/chat/chat_start.h"
#include "app/tidy/tidy_neighbours.h"
#include "chat/chat_commands.h"
#include "chat/chat_fixture.h"
#include "chat/chat_turns.h"
#include "core/managed_states.h"
#include "desktop/fakes.h"

namespace norvik::chat {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::ChatFixture;
using test_support::run_chat_task;

// The answer the chat gives to `message`: its text, or its error.
std::string answer(ChatFixture& f, std::string_view message) {
    const auto turn = chat_send(f.app, message);
    if (!turn) return turn.error();
    const auto done = f.windows.done_of(*turn);
    if (!done) return "(no answer)";
    return (*done)["error"].is_string() ? (*done)["error"].get<std::string>() : (*done)["text"].get<std::string>();
}

// The application's state over the fixture's archive, in a data folder of its own.
std::shared_ptr<app::AppState> app_state(ChatFixture& f) {
    app::AppPaths paths;
    paths.data_dir = f.dir / "data";
    paths.resource_dir = f.dir / "resources";
    paths.settings_file = paths.data_dir / "config.json";
    paths.models_dir = f.dir / "models";
    paths.libraries_dir = f.dir / "lib";
    fs::create_directories(paths.data_dir);
    LlmRuntimeOptions llm;
    llm.server_path = f.dir / "no-llama-server";
    llm.model_path = f.dir / "none.gguf";
    return std::make_shared<app::AppState>(f.rt, paths, Config{}, llm, f.app->store, "PC-PROVA\\utente",
                                           platform::MemoryInfo{});
}

// One document tidied on this computer into Desktop/Fatture, its file where
// the archive says; the folder.
fs::path tidy_one_document(ChatFixture& f, app::AppState& state) {
    const fs::path folder = f.dir / "Desktop" / "Fatture";
    fs::create_directories(folder);
    { std::ofstream(folder / "bolletta.pdf") << "abc"; }
    NewDocument d;
    d.source_path = f.dir / "bolletta.pdf";
    d.dest_name = "bolletta.pdf";
    d.sha256 = std::string(64, 'a');
    d.size = 3;
    NewOperation op;
    op.dest_dir = folder;
    op.machine = state.machine;
    op.documents = {d};
    EXPECT_TRUE(state.store->record_tidy_operation(op, "2026-03-05"));
    return folder;
}

class ChatWiring : public ::testing::Test {
protected:
    ChatWiring() { set_ui_language(Language::it); }

    LanguageOverride it_{Language::it};
    ChatFixture f_;
};

TEST_F(ChatWiring, DocumentCardsOpenAndShowThroughTheTidyUp) {
    const auto state = app_state(f_);
    std::mutex mutex;
    std::vector<fs::path> opened, shown;
    state->tidy.open_file = [&](const fs::path& p) -> std::expected<void, std::string> {
        std::lock_guard lock(mutex);
        opened.push_back(p);
        return {};
    };
    state->tidy.neighbours.reveal_file = [&](const fs::path& p) -> std::expected<void, std::string> {
        std::lock_guard lock(mutex);
        shown.push_back(p);
        return {};
    };
    app::wire_chat_tidy(f_.app->tidy, state);

    // A document tidied on this computer, whose file is where the archive says.
    const fs::path folder = tidy_one_document(f_, *state);
    const std::int64_t document = 1;  // the first document of a new archive

    EXPECT_TRUE(run_chat_task(f_.rt, chat_open_hit(f_.app, search::HitKind::Document, document)));
    EXPECT_TRUE(run_chat_task(f_.rt, chat_reveal_hit(f_.app, search::HitKind::Document, document)));
    EXPECT_EQ(run_chat_task(f_.rt, chat_open_hit(f_.app, search::HitKind::Document, 99)).error(),
              "Non trovo questo documento: forse il riordino è stato annullato.");
    fs::remove(folder / "bolletta.pdf");
    EXPECT_EQ(run_chat_task(f_.rt, chat_reveal_hit(f_.app, search::HitKind::Document, document)).error(),
              "Il file non c'è più: forse l'hai spostato o rinominato.");

    // A file found on the PC is shown by the same file manager.
    { std::ofstream(f_.dir / "trovato.odt") << "x"; }
    const auto card =
        f_.app->state.with([&](ChatStateData& s) { return s.file_cards.register_path(f_.dir / "trovato.odt"); });
    EXPECT_TRUE(run_chat_task(f_.rt, chat_reveal_hit(f_.app, search::HitKind::File, card)));

    std::lock_guard lock(mutex);
    EXPECT_EQ(opened, std::vector<fs::path>{folder / "bolletta.pdf"});
    EXPECT_EQ(shown, (std::vector<fs::path>{folder / "bolletta.pdf", f_.dir / "trovato.odt"}));
}

// On a desktop with no file manager service, "Mostra nella cartella" of a
// document card and of a file card opens the folder instead, through the
// tidy-up's neighbours as the application wires them.
TEST_F(ChatWiring, WithoutAFileManagerTheCardsOpenTheFolder) {
    const auto state = app_state(f_);
    std::mutex mutex;
    std::vector<fs::path> opened;
    state->tidy.neighbours.reveal_file = [](const fs::path&) -> std::expected<void, std::string> {
        return std::unexpected(std::string("The name org.freedesktop.FileManager1 was not provided"));
    };
    state->tidy.neighbours.open_folder = [&](const fs::path& p) -> std::expected<void, std::string> {
        std::lock_guard lock(mutex);
        opened.push_back(p);
        return {};
    };
    ManagedStates states;
    app::wire_neighbour_seams(states, f_.rt, state->tidy.neighbours);
    app::wire_chat_tidy(f_.app->tidy, state);

    const fs::path folder = tidy_one_document(f_, *state);
    { std::ofstream(f_.dir / "trovato.odt") << "x"; }
    const auto card =
        f_.app->state.with([&](ChatStateData& s) { return s.file_cards.register_path(f_.dir / "trovato.odt"); });

    const auto document = run_chat_task(f_.rt, chat_reveal_hit(f_.app, search::HitKind::Document, 1));
    EXPECT_TRUE(document) << document.error();
    const auto file = run_chat_task(f_.rt, chat_reveal_hit(f_.app, search::HitKind::File, card));
    EXPECT_TRUE(file) << file.error();
    std::lock_guard lock(mutex);
    EXPECT_EQ(opened, (std::vector<fs::path>{folder, f_.dir.path()}));
}

TEST_F(ChatWiring, BastaStopsTheTidyUpsReadingOnlyWhileOneRuns) {
    const auto state = app_state(f_);
    std::atomic<bool> reading{false};
    state->tidy.pet.is_reading = [&] { return reading.load(); };
    app::wire_chat_tidy(f_.app->tidy, state);

    // Nothing is being read: "basta" is an ordinary message.
    EXPECT_NE(answer(f_, "basta"), "Va bene, smetto di leggere.");
    EXPECT_FALSE(state->stop_reading.requested());
    reading = true;
    EXPECT_EQ(answer(f_, "basta"), "Va bene, smetto di leggere.");
    EXPECT_TRUE(state->stop_reading.requested());
}

TEST_F(ChatWiring, FocusRequestsReachTheDesktopStartedAfterTheChat) {
    ManagedStates states;
    app::wire_chat_focus(f_.app->focus, states);
    EXPECT_EQ(answer(f_, "ferma il timer"), "Non c'è nessuna concentrazione in corso.");

    desktop::test::DesktopWorld world;
    states.manage(world.app);
    EXPECT_EQ(answer(f_, "avvia un pomodoro di 25 minuti"), "Concentrazione: 25 minuti. Io leggo qui accanto.");
    const auto session = [&] {
        return world.app->focus->with([](const desktop::FocusSession& s) { return std::pair(s.active(), s.work_secs); });
    };
    EXPECT_EQ(session(), std::pair(true, std::uint64_t{25 * 60}));
    EXPECT_EQ(answer(f_, "ferma il timer"), "Va bene, interrompo la concentrazione.");
    EXPECT_FALSE(session().first);
    EXPECT_EQ(answer(f_, "ferma il timer"), "Non c'è nessuna concentrazione in corso.");
}

}  // namespace
}  // namespace norvik::chat
