// The dispatcher: which calls it takes, what it answers at once, and how a
// task reaches a registered body or says that none is there.
#include <future>

#include <gtest/gtest.h>

#include "commands/dispatcher.h"
#include "core/language.h"

namespace norvik::commands {
namespace {
using nlohmann::json;
using namespace std::chrono_literals;

// The table is built on the runtime and the states, so it is declared after them and destroyed
// before them.
class Dispatcher : public ::testing::Test {
protected:
    Runtime runtime{1, 1};
    ManagedStates states;
    CommandTable table{runtime, states};

    // Dispatches and waits for the answer.
    std::optional<CommandResult> call(std::string name, json args = json::object()) {
        // The promise is shared with the responder's callback, so an answer that comes after the
        // wait below has given up still finds it alive.
        auto promise = std::make_shared<std::promise<CommandResult>>();
        auto future = promise->get_future();
        PageCall c{std::move(name), std::move(args), "wisp",
                   Responder([promise](CommandResult r) { promise->set_value(std::move(r)); })};
        // The responder is used again after the move, which relies on dispatch leaving the call
        // intact when it returns false. The empty optional returned here means not handled, apart
        // from a command that was handled and answered with an error.
        if (!table.dispatch(std::move(c))) {
            c.responder.settle(std::unexpected(std::string("unhandled")));
            return std::nullopt;
        }
        // An answer that never comes turns into an error after five seconds, so the test fails and
        // doesn't hang.
        if (future.wait_for(5s) != std::future_status::ready) return CommandResult(std::unexpected("timeout"));
        return future.get();
    }
};

TEST_F(Dispatcher, UnknownNamesAreNotHandled) {
    EXPECT_FALSE(call("Add_note"));
    EXPECT_FALSE(call("add_note "));
    EXPECT_FALSE(call("plugin:event|listen"));
}

TEST_F(Dispatcher, UiLanguageFollowsTheLanguageInForce) {
    // The override alone is enough for this command, one of those for which runs_here is true. The
    // drop_files test below has to set the process-wide language too.
    for (auto [lang, tag] : {std::pair{Language::it, "it"}, std::pair{Language::en, "en"}}) {
        LanguageOverride use(lang);
        const auto r = call("get_ui_language");
        ASSERT_TRUE(r && *r);
        EXPECT_EQ(**r, json(tag));
    }
}

TEST_F(Dispatcher, CommandWithoutBodySaysSoAfterReadingItsArguments) {
    LanguageOverride en(Language::en);
    // A task runs on a worker, whose language is the process-wide one.
    set_ui_language(Language::en);
    auto r = call("drop_files", {{"paths", json::array({"/tmp/a"})}});
    ASSERT_TRUE(r);
    ASSERT_FALSE(*r);
    EXPECT_EQ(r->error(), "This feature isn't available in this version yet (drop_files).");
    // There is still no body, yet the answer is now about `paths`: the arguments are decoded
    // before the lack of a body is reported.
    r = call("drop_files", {{"paths", 3}});
    ASSERT_TRUE(r && !*r);
    EXPECT_EQ(r->error(),
              "invalid args `paths` for command `drop_files`: invalid type: integer `3`, expected a sequence");
}

TEST_F(Dispatcher, RegisteredBodyGetsDecodedArgumentsAndItsResultReachesThePage) {
    // The body gives back what it received, so the checks below cover both the decoding and the
    // way back. A missing time is returned as null.
    table.set_body<CommandId::add_reminder>([](CallContext ctx, args::AddReminder a) -> asio::awaitable<CommandResult> {
        EXPECT_EQ(ctx.window, "wisp");
        co_return json{{"date", a.date}, {"time", a.time ? json(*a.time) : json()}, {"text", a.text}};
    });
    table.set_app_state_ready([] { return true; });
    EXPECT_TRUE(table.has_body(CommandId::add_reminder));
    const auto r = call("add_reminder", {{"date", "2026-05-01"}, {"text", "dentista"}});
    // The message reads the error only if the call was handled and failed; an unhandled call has
    // none to read.
    ASSERT_TRUE(r && *r) << (r && !*r ? r->error() : "");
    EXPECT_EQ((**r)["time"], json());
    EXPECT_EQ((**r)["text"], "dentista");
}

// add_note is sent a wrong argument on purpose. An answer about the state, and not about `text`,
// proves which check comes first; confirm_batch, also sent a wrong argument, shows the opposite
// order.
TEST_F(Dispatcher, ApplicationStateIsNeededBeforeTheArgumentsAreRead) {
    table.set_body<CommandId::add_note>([](CallContext, args::AddNote) -> asio::awaitable<CommandResult> {
        co_return json(1);
    });
    auto r = call("add_note", {{"text", 5}});
    ASSERT_TRUE(r && !*r);
    EXPECT_NE(r->error().find("state not managed for field `state` on command `add_note`"), std::string::npos);
    // confirm_batch alone reads its edit first.
    r = call("confirm_batch", {{"edit", 5}});
    ASSERT_TRUE(r && !*r);
    EXPECT_NE(r->error().find("invalid args `edit`"), std::string::npos) << r->error();
    table.set_app_state_ready([] { return true; });
    r = call("add_note", {{"text", "ciao"}});
    ASSERT_TRUE(r && *r);
}

TEST_F(Dispatcher, FailingBodyAnswersWithItsTextAndAThrowingOneWithAnInternalError) {
    // The text for a thrown exception follows the process-wide language, so it is set here and
    // doesn't depend on which test ran before.
    set_ui_language(Language::it);
    table.set_body<CommandId::chat_send>([](CallContext, args::ChatSend a) -> asio::awaitable<CommandResult> {
        if (a.text.empty()) co_return std::unexpected(std::string("Scrivimi qualcosa."));
        throw std::runtime_error("boom");
    });
    auto r = call("chat_send", {{"text", ""}});
    ASSERT_TRUE(r && !*r);
    EXPECT_EQ(r->error(), "Scrivimi qualcosa.");
    // The exception's own `boom` stays out of the answer, while a text returned as an error
    // reaches the page unchanged.
    r = call("chat_send", {{"text", "x"}});
    ASSERT_TRUE(r && !*r);
    EXPECT_EQ(r->error(), "Errore interno: riprova tra un attimo.");
}

// The token starts at 4. Holding renews it to 5 and releases nothing; letting go renews it to 6
// and releases that 6, not the earlier 5. With an untimed bubble the first function returns
// nothing, so the token stays 6 and no second release follows.
TEST_F(Dispatcher, BubbleHoldRenewsOnlyATimedBubbleAndReleasesOnFalse) {
    struct Pet {
        bool shown = true, untimed = false;
        std::uint64_t token = 4;
        std::vector<std::uint64_t> released;
    } pet;
    // Both functions refer to the local `pet`, which the table outlives, so each call has to be
    // answered before the test body ends.
    table.set_bubble_seam({[&]() -> std::optional<std::uint64_t> {
                               if (!pet.shown || pet.untimed) return std::nullopt;
                               return ++pet.token;
                           },
                           [&](std::uint64_t t) { pet.released.push_back(t); }});
    ASSERT_TRUE(call("bubble_hold", {{"hold", true}}));
    EXPECT_EQ(pet.token, 5u);
    EXPECT_TRUE(pet.released.empty());
    const auto r = call("bubble_hold", {{"hold", false}});
    ASSERT_TRUE(r && *r);
    EXPECT_EQ(**r, json());
    EXPECT_EQ(pet.released, std::vector<std::uint64_t>{6});
    pet.untimed = true;
    ASSERT_TRUE(call("bubble_hold", {{"hold", false}}));
    EXPECT_EQ(pet.token, 6u);
    EXPECT_EQ(pet.released.size(), 1u);
    const auto bad = call("bubble_hold", {{"hold", "no"}});
    ASSERT_TRUE(bad && !*bad);
    EXPECT_NE(bad->error().find("expected a boolean"), std::string::npos);
}

TEST_F(Dispatcher, BubbleHoldWithoutThePetChangesNothingAndNeverFails) {
    const auto r = call("bubble_hold", {{"hold", false}});
    ASSERT_TRUE(r && *r);
}

// Before a function is set the answer is an error. Afterwards each call asks the function again,
// so changing `portable` between two calls changes the answer.
TEST_F(Dispatcher, PdfCanPickAnswersFromTheApplicationState) {
    auto r = call("pdf_can_pick");
    ASSERT_TRUE(r && !*r);
    EXPECT_NE(r->error().find("state not managed"), std::string::npos);
    bool portable = true;
    table.set_picker_allowed([&]() -> std::optional<bool> { return !portable; });
    r = call("pdf_can_pick");
    ASSERT_TRUE(r && *r);
    EXPECT_EQ(**r, json(false));
    portable = false;
    EXPECT_EQ(**call("pdf_can_pick"), json(true));
}

// Nobody settles this responder, so its destruction has to answer, with an error. Two objects are
// destroyed at the end of the block but only one answer may come: the one moved from must stay
// silent.
TEST(ResponderTest, ADroppedCallIsAnsweredOnce) {
    int answers = 0;
    std::string text;
    {
        Responder r([&](CommandResult res) {
            ++answers;
            text = res ? "" : res.error();
        });
        Responder moved = std::move(r);
    }
    EXPECT_EQ(answers, 1);
    EXPECT_FALSE(text.empty());
}

}  // namespace
}  // namespace norvik::commands
