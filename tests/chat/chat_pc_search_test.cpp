// The chat's search of the PC on real folders under $HOME (the demo documents
// root stands for the user's folders, so the walk stays inside the test's own
// tree): the cards while and after it searches, the answer with the archive's
// lead-in note, a request without words, and the searches left hanging.
#include <fstream>

#include <gtest/gtest.h>

#include "chat/answer_task.h"
#include "chat/chat_events.h"
#include "chat/chat_fixture.h"
#include "core/demo_documents.h"
#include "llm/llm_runtime.h"
#include "llm/llm_test_support.h"
#include "store/store.h"

namespace norvik::chat {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::run_task;
using test_support::ChatFixture;

// One tree for the whole program: the demo root is set once per process.
const fs::path& tree() {
    static test::TempDir dir{"norvik-chat-pc"};
    static const bool made = [] {
        fs::create_directories(dir / "Fatture");
        std::ofstream(dir / "Fatture" / "fattura-gas.pdf") << "x";
        std::ofstream(dir / "contratto.txt") << "x";
        set_demo_documents_root(dir.path());
        return true;
    }();
    (void)made;
    return dir.path();
}

class PcSearch : public ::testing::Test {
protected:
    PcSearch() {
        set_ui_language(Language::it);
        (void)tree();
        f_.windows.open();
    }
    ChatFixture f_{false};
};

TEST_F(PcSearch, FindsTheFileWithCardsAndTheLeadInNote) {
    const auto outcome = run_task(f_.rt, search_pc_for_chat(*f_.app, std::string("Tra i documenti riordinati non c'è."),
                                                           "fattura gas pdf", 3));
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_TRUE(outcome->starts_with("Tra i documenti riordinati non c'è. ")) << *outcome;
    EXPECT_NE(outcome->find("fattura-gas.pdf"), std::string::npos) << *outcome;
    const auto events = f_.windows.of(event::chat_results);
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events.front()["searching"], true);
    EXPECT_TRUE(events.front()["hits"].empty());
    const auto& last = events.back();
    EXPECT_EQ(last["searching"], false);
    ASSERT_EQ(last["hits"].size(), 1u);
    EXPECT_EQ(last["hits"][0]["kind"], "file");
    // The card leads back to the file.
    const auto path = f_.app->state.with([&](ChatStateData& d) { return d.file_cards.find(last["hits"][0]["id"]); });
    EXPECT_EQ(path, tree() / "Fatture" / "fattura-gas.pdf");
    EXPECT_FALSE(f_.app->state.with([](ChatStateData& d) { return d.stop_flag != nullptr; }));
}

TEST_F(PcSearch, OnlyTypeWordsAsksForAName) {
    const auto outcome = run_task(f_.rt, search_pc_for_chat(*f_.app, std::nullopt, "cerca i pdf", 1));
    EXPECT_EQ(outcome, TurnOutcome("Dimmi il nome del file, o una parola che c'è dentro."));
    EXPECT_TRUE(f_.windows.of(event::chat_results).empty());
}

TEST_F(PcSearch, TwoHangingWalksMakeTheNextSearchAnswerAtOnce) {
    f_.app->stranded_walks_counter->store(2);
    const auto outcome = run_task(f_.rt, search_pc_for_chat(*f_.app, std::nullopt, "contratto", 1));
    EXPECT_EQ(outcome, TurnOutcome("Le cartelle in cui cerco non rispondono: forse un disco è scollegato. Riprova tra poco."));
    EXPECT_TRUE(f_.windows.of(event::chat_results).empty());
}

TEST_F(PcSearch, AWholeTurnThroughTheAnswerTask) {
    const auto turn = chat_send(f_.app, "cerca contratto nel computer");
    ASSERT_TRUE(turn);
    const auto done = f_.windows.done_of(*turn);
    ASSERT_TRUE(done);
    EXPECT_NE((*done)["text"].get<std::string>().find("contratto.txt"), std::string::npos) << done->dump();
}

// A model that answers every step with a sentence and no JSON (the stand-in
// server of the runtime's tests): each turn still ends with words the user sees.
class SilentModel : public ::testing::Test {
protected:
    SilentModel() {
        set_ui_language(Language::it);
        (void)tree();
        ::setenv("FAKE_LLAMA_MODE", "no_json", 1);
        ::setenv("FAKE_LLAMA_STATE", f_.dir.path().c_str(), 1);
        test::write_file(f_.dir / "model.gguf", "x");
        LlmRuntimeOptions o;
        o.server_path = test::source_dir() / "tests" / "llm" / "fake_llama_server.py";
        o.log_path = f_.dir / "llama-server.log";
        o.pid_path = f_.dir / "llama-server.pid";
        o.model_path = f_.dir / "model.gguf";
        o.cpu_only = true;
        o.readiness_base = 60s;
        llm_ = std::make_unique<LlmRuntime>(f_.rt, o);
        f_.app = std::make_shared<ChatApp>(f_.rt, *llm_, f_.windows);
        auto store = open_store(f_.dir / "norvik.db");
        EXPECT_TRUE(store.has_value());
        if (store) f_.app->store = *store;
        f_.app->model_ready = [] { return true; };
        fill_default_seams(*f_.app);
        f_.windows.open();
    }
    ~SilentModel() override {
        if (llm_) run_task(f_.rt, shutdown_llama_server(*llm_));
    }

    ChatFixture f_{false};
    std::unique_ptr<LlmRuntime> llm_;
};

TEST_F(SilentModel, EveryTurnEndsWithAVisibleAnswer) {
    for (const char* message : {"trova fattura", "cerca la fattura del gas nell'archivio", "fattura"}) {
        const auto turn = chat_send(f_.app, message);
        ASSERT_TRUE(turn) << message;
        const auto done = f_.windows.done_of(*turn);
        ASSERT_TRUE(done) << message;
        const std::string text = (*done)["text"].is_string() ? (*done)["text"].get<std::string>() : "";
        const std::string error = (*done)["error"].is_string() ? (*done)["error"].get<std::string>() : "";
        EXPECT_FALSE(text.empty() && error.empty()) << message << " ended in silence: " << done->dump();
    }
}

}  // namespace
}  // namespace norvik::chat
