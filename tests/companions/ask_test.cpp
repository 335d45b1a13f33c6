// The asking sequence with stand-in windows and pet: one question at a time
// in the order asked, answers taken once, time out, closing by hand, a failed
// window, and the clean-up of a cancelled asker.
#include <gtest/gtest.h>

#include <future>

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/strand.hpp>
#include <asio/use_future.hpp>

#include "companions/ask/ask_question.h"
#include "fakes.h"

namespace norvik::companions {
namespace {

using namespace std::chrono_literals;
using test::eventually;

// Each test starts the asking coroutine on the runtime, polls until the question or its window is
// there, and then answers, closes or cancels it from the test thread. The future carries the
// result: the chosen action's id, nullopt when nobody answered, or an error text. A fresh AskState
// per test makes the first question's id 1, which the tests rely on.
class Asking : public ::testing::Test {
protected:
    void SetUp() override {
        state = std::make_shared<AskState>(runtime.executor());
        states.manage(state);
        windows = std::make_shared<test::FakeAskWindows>();
        state->set_windows(windows);
        env = std::make_shared<CompanionEnv>(runtime, states);
        env->pet = pet.seam();
        states.manage(env);
    }
    // The runtime is shut down before the members are destroyed: pet is declared last and so goes
    // first, while its seam holds a plain pointer to it.
    void TearDown() override { runtime.shutdown(); }

    // Returns at once with the question still running. get() waits for the asker to end, rethrows
    // what the coroutine threw and gives a refusal as the error of AskOutcome.
    std::future<AskOutcome> ask(std::string text, std::vector<AskAction> actions) {
        return asio::co_spawn(runtime.io(), ask_question(states, std::move(text), std::move(actions)), asio::use_future);
    }
    // 0 means that no question is open, as the first question gets id 1. Waiting for 2 therefore
    // also waits out the gap after question 1 ends.
    std::uint64_t pending_id() {
        const auto q = get_pending_ask(states);
        return q ? q->id : 0;
    }
    static std::vector<AskAction> yes_no() { return {{"yes", "Sì"}, {"no", "No"}}; }

    // Declared first so that Italian is in force before the other members exist and until they are
    // gone; the error texts below are compared in Italian.
    LanguageOverride italian{Language::it};
    Runtime runtime{2, 1};
    ManagedStates states;
    std::shared_ptr<AskState> state;
    std::shared_ptr<test::FakeAskWindows> windows;
    std::shared_ptr<CompanionEnv> env;
    test::PetRecorder pet;
};

TEST_F(Asking, AnsweredOnceThenCleanedUp) {
    auto answer = ask("Riordino?", {{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}});
    // Waiting for the event rather than for the pending question makes created.at(0) below valid,
    // because the window was recorded before the event was sent.
    ASSERT_TRUE(eventually([&] { return windows->count("wisp://ask") == 1; }));
    const auto q = get_pending_ask(states);
    ASSERT_TRUE(q);
    EXPECT_EQ(q->id, 1u);
    EXPECT_EQ(q->actions.size(), 3u);
    EXPECT_EQ(windows->created.at(0).height, 132);
    EXPECT_TRUE(windows->created.at(0).pet);
    // The window exists before the asker sends its event and plays the sound.
    EXPECT_TRUE(eventually([&] { return pet.has("sound|ask"); }));
    // Neither refusal uses the question up: after a dropped button and an id that is not open, "b"
    // is still accepted.
    EXPECT_FALSE(answer_ask(states, 1, "d")) << "only three buttons are kept";
    EXPECT_FALSE(answer_ask(states, 2, "a"));
    EXPECT_TRUE(answer_ask(states, 1, "b"));
    // The asker may or may not have woken by now; the second answer is refused in both cases.
    const auto second = answer_ask(states, 1, "b");
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), "Questa domanda non è più aperta.");
    // get() returns after the asker's clean-up, so the checks on the question, the window and the
    // events need no polling.
    EXPECT_EQ(answer.get(), AskOutcome{"b"});
    EXPECT_FALSE(get_pending_ask(states));
    EXPECT_FALSE(windows->open());
    EXPECT_EQ(windows->events_copy().back().second, (nlohmann::json{{"id", 1}}));
    EXPECT_TRUE(pet.has("refresh"));
    EXPECT_FALSE(answer_ask(states, 1, "b")) << "an ended question is refused";
}

TEST_F(Asking, NoButtonsNoIdNoWindow) {
    auto answer = ask("?", {});
    const auto out = answer.get();
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error(), "domanda senza pulsanti");
    // The refusal comes before an id is drawn: next_id is still 0, so the next real question would
    // be number 1.
    EXPECT_EQ(state->with([](AskState::Open& o) { return o.next_id; }), 0u);
    EXPECT_EQ(windows->created_count(), 0u);
    // With no AskState managed, the asker returns an error instead of throwing.
    ManagedStates empty;
    auto none = asio::co_spawn(runtime.io(), ask_question(empty, "?", yes_no()), asio::use_future).get();
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(), "stato delle domande assente");
}

TEST_F(Asking, QuestionsWaitTheirTurnInOrder) {
    auto first = ask("uno", yes_no());
    ASSERT_TRUE(eventually([&] { return pending_id() == 1; }));
    // Two questions asked at one moment from two threads have no order
    // between them; asked through one strand, the second is waiting for its
    // turn before the third is asked.
    auto in_order = asio::make_strand(runtime.io());
    auto second = asio::co_spawn(in_order, ask_question(states, "due", yes_no()), asio::use_future);
    auto third = asio::co_spawn(in_order, ask_question(states, "tre", yes_no()), asio::use_future);
    // The timeout shows that the second asker is held back, and the single window that a waiting
    // question does not open one of its own.
    EXPECT_EQ(second.wait_for(100ms), std::future_status::timeout);
    EXPECT_EQ(windows->created_count(), 1u);
    ASSERT_TRUE(answer_ask(states, 1, "no"));
    ASSERT_TRUE(eventually([&] { return pending_id() == 2; }));
    EXPECT_EQ(get_pending_ask(states)->text, "due");
    ASSERT_TRUE(answer_ask(states, 2, "yes"));
    ASSERT_TRUE(eventually([&] { return pending_id() == 3; }));
    // The third question's outcome is nullopt, not an error, though its full answer time had not
    // passed.
    windows->close();  // by hand: the asker wakes at once with nothing
    EXPECT_EQ(first.get(), AskOutcome{"no"});
    EXPECT_EQ(second.get(), AskOutcome{"yes"});
    EXPECT_EQ(third.get(), AskOutcome{std::nullopt});
    // One close event for each question, the one closed by hand included.
    EXPECT_EQ(windows->count("wisp://ask-close"), 3u);
}

TEST_F(Asking, TimedOutWithdrawnOrStale) {
    // Set before asking. The get() below then returns by itself, about 150 ms after the question
    // starts waiting.
    state->answer_wait = 150ms;
    EXPECT_EQ(ask("tardi", yes_no()).get(), AskOutcome{std::nullopt});
    EXPECT_FALSE(answer_ask(states, 1, "yes"));
    // Long enough that the withdrawal, and not the time limit, ends the next question.
    state->answer_wait = 60s;
    auto withdrawn = ask("ritirata", yes_no());
    ASSERT_TRUE(eventually([&] { return pending_id() == 2; }));
    withdraw_open_question(states);
    EXPECT_EQ(withdrawn.get(), AskOutcome{std::nullopt});
    // The predicate says the question is out of date, so it gets neither a window nor an id. Both
    // counters below stay at 2, one for the timed-out question and one for the withdrawn one.
    auto stale = asio::co_spawn(runtime.io(), ask_question_if_current(states, "vecchia", yes_no(), [] { return false; }),
                                asio::use_future);
    EXPECT_EQ(stale.get(), AskOutcome{std::nullopt});
    EXPECT_EQ(windows->created_count(), 2u);
    EXPECT_EQ(state->with([](AskState::Open& o) { return o.next_id; }), 2u);
}

TEST_F(Asking, WindowRetriedWhileTakenOrFailed) {
    // Three creations fail as taken and the fourth succeeds, which gives the 4 attempts checked
    // below.
    windows->taken_failures = 3;
    auto retried = ask("riprova", yes_no());
    // The window is awaited as well as the id, because attempts has its final value only once a
    // window was created.
    ASSERT_TRUE(eventually([&] { return pending_id() == 1 && windows->created_count() == 1; }));
    EXPECT_EQ(windows->attempts, 4);
    ASSERT_TRUE(answer_ask(states, 1, "yes"));
    EXPECT_EQ(retried.get(), AskOutcome{"yes"});

    // Set after the first question has ended. This failure is not marked as taken, so the asker
    // gives up and puts the reason into its own error text.
    windows->fail_with = "niente schermo";
    const auto failed = ask("rotta", yes_no()).get();
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "finestra della domanda non aperta: niente schermo");
    EXPECT_EQ(windows->count("wisp://ask"), 1u) << "no event for a question not shown";
    // The failed question sends its close event too, although it had no opening event: one from
    // the first question and one from this.
    EXPECT_EQ(windows->count("wisp://ask-close"), 2u);
    EXPECT_FALSE(get_pending_ask(states));
}

TEST_F(Asking, ACancelledAskerStillCleansUp) {
    // A signal is no more thread-safe than the asker it reaches: both go
    // through one strand, or the cancellation may be lost to a race.
    auto strand = asio::make_strand(runtime.io());
    asio::cancellation_signal cancel;
    auto cancelled = asio::co_spawn(strand, ask_question(states, "annullata", yes_no()),
                                    asio::bind_cancellation_slot(cancel.slot(), asio::use_future));
    ASSERT_TRUE(eventually([&] { return windows->open(); }));
    asio::post(strand, [&] { cancel.emit(asio::cancellation_type::terminal); });
    // Cancellation leaves the coroutine as an exception, not as an outcome. By the time it arrives
    // here the question is gone and the window closed.
    EXPECT_THROW(cancelled.get(), std::exception);
    EXPECT_FALSE(get_pending_ask(states));
    EXPECT_FALSE(windows->open());
    EXPECT_EQ(windows->count("wisp://ask-close"), 1u);
    // The turn was released: the next question is shown and answered.
    auto next = ask("dopo", yes_no());
    // The cancelled question had used up id 1, so this one is 2.
    ASSERT_TRUE(eventually([&] { return pending_id() == 2; }));
    ASSERT_TRUE(answer_ask(states, 2, "no"));
    EXPECT_EQ(next.get(), AskOutcome{"no"});
}

}  // namespace
}  // namespace norvik::companions
