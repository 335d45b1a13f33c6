// A real question beside the pet in the real shell on the test display
// (Xvfb, openbox, xcompmgr): the card shown by ask.html, the window read back
// from the X server, and each way a question ends. A click or key that ends
// the question is played a moment after the script returns, since the
// answer takes the page away.
#include <asio/bind_cancellation_slot.hpp>
#include <asio/co_spawn.hpp>
#include <asio/post.hpp>
#include <asio/strand.hpp>
#include <asio/use_future.hpp>

#include "commands/dispatcher.h"
#include "companions/ask/ask_state.h"
#include "companions/ask/shell_ask_windows.h"
#include "companions/companion_command_table.h"
#include "platform/x_test_display.h"
#include "shell/gui_support.h"

namespace norvik::test {
namespace {

using namespace std::chrono_literals;
using companions::AskOutcome;

class QuestionOnScreen : public ShellFixture {
protected:
    void SetUp() override {
        ShellFixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        set_ui_language(Language::it);
        shell->create_declared_windows();
        x = std::make_unique<XTestDisplay>();
        ASSERT_TRUE(x->open());
        const auto xid = shell->x11_window("wisp");
        ASSERT_TRUE(xid);
        pet_xid = *xid;
        // The pet stands near the right edge: the question goes on its left.
        shell->show_window("wisp");
        ASSERT_TRUE(pump_until([&] { return x->viewable(pet_xid); }, 20s));
        x->move(pet_xid, screen_width() - 200, 500);
        ASSERT_TRUE(pump_until([&] { return pet() && pet()->x == screen_width() - 200 && pet()->y == 500; }, 20s))
            << pet()->x << "," << pet()->y;

        state = std::make_shared<companions::AskState>(runtime->executor());
        state->set_windows(companions::shell_ask_windows(*shell));
        states.manage(state);
        env = std::make_shared<companions::CompanionEnv>(*runtime, states);
        env->pet.window_rect = [this]() -> std::optional<companions::PetWindowRect> {
            std::lock_guard lock(pet_mutex);
            return companions::PetWindowRect{pet_rect, 1.0};
        };
        pet_rect = *pet();
        states.manage(env);
        companions::register_companion_commands(*table);
    }

    std::optional<platform::Rect> pet() { return x->rect(pet_xid); }
    int screen_width() { return gdk_screen_get_width(gdk_screen_get_default()); }

    std::future<AskOutcome> ask(std::string text) {
        return asio::co_spawn(runtime->io(),
                              companions::ask_question(states, std::move(text), {{"yes", "Riordina"}, {"no", "No, grazie"}}),
                              asio::use_future);
    }
    // Pumps the main loop until the asker has its outcome.
    AskOutcome outcome(std::future<AskOutcome>& f) {
        EXPECT_TRUE(pump_until([&] { return f.wait_for(0s) == std::future_status::ready; }, 30s));
        return f.get();
    }
    bool card_with(const std::string& text) {
        if (!pump_until([&] { return shell->has_window("ask"); }, 20s)) return false;
        return wait_in_page("ask",
                            "return document.querySelector('#app .card .text')?.textContent === " +
                                nlohmann::json(text).dump() + ";");
    }

    std::unique_ptr<XTestDisplay> x;
    unsigned long pet_xid = 0;
    std::shared_ptr<companions::AskState> state;
    std::shared_ptr<companions::CompanionEnv> env;
    std::mutex pet_mutex;
    platform::Rect pet_rect;
};

TEST_F(QuestionOnScreen, ShownBesideThePetAndAnsweredFromThePage) {
    auto answer = ask("È arrivato Fattura.pdf nei Download: lo riordino?");
    ASSERT_TRUE(card_with("È arrivato Fattura.pdf nei Download: lo riordino?"));
    const auto xid = shell->x11_window("ask");
    ASSERT_TRUE(xid);
    const platform::Rect pet_at = *pet();
    // On the pet's left, 8 pixels away, bottom edges level, 320 wide.
    ASSERT_TRUE(pump_until(
        [&] {
            const auto r = x->rect(*xid);
            return r && x->viewable(*xid) && r->width == 320 && r->x + r->width + 8 == pet_at.x &&
                   r->y + r->height == pet_at.y + pet_at.height;
        },
        20s))
        << x->rect(*xid)->x << "," << x->rect(*xid)->y << " " << x->rect(*xid)->width << "x" << x->rect(*xid)->height;
    EXPECT_EQ(x->rect(*xid)->height, 132);
    // The buttons in order, the first the primary one; a click answers.
    EXPECT_EQ(eval("ask", "return [...document.querySelectorAll('#app .card button')].map(b => b.textContent);"),
              (nlohmann::json{"Riordina", "No, grazie"}));
    (void)try_eval("ask", "setTimeout(() => document.querySelector('#app .card button.primary').click(), 100); return true;");
    EXPECT_EQ(outcome(answer), AskOutcome{"yes"});
    EXPECT_TRUE(pump_until([&] { return !shell->has_window("ask"); }, 20s));
    EXPECT_FALSE(companions::get_pending_ask(states));
}

TEST_F(QuestionOnScreen, EscapeDeclinesTimeOutAndCloseByHandEndWithNothing) {
    auto declined = ask("Premi Esc");
    ASSERT_TRUE(card_with("Premi Esc"));
    (void)try_eval("ask", "setTimeout(() => document.dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape'})), 100); return true;");
    EXPECT_EQ(outcome(declined), AskOutcome{"no"});
    ASSERT_TRUE(pump_until([&] { return !shell->has_window("ask"); }, 20s));

    // The card of a question that times out may come and go before a busy
    // machine lets the test look: what counts is the outcome and the close.
    state->answer_wait = 1500ms;
    auto timed_out = ask("Nessuno risponde");
    EXPECT_EQ(outcome(timed_out), AskOutcome{std::nullopt});
    ASSERT_TRUE(pump_until([&] { return !shell->has_window("ask"); }, 20s));

    // Closed by the window manager, as the user's close does: the asker
    // wakes at once, long before its time is up.
    state->answer_wait = 60s;
    auto closed = ask("Chiudimi");
    ASSERT_TRUE(card_with("Chiudimi"));
    const auto xid = shell->x11_window("ask");
    ASSERT_TRUE(xid);
    const auto started = std::chrono::steady_clock::now();
    x->close(*xid);
    EXPECT_EQ(outcome(closed), AskOutcome{std::nullopt});
    EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
    EXPECT_TRUE(pump_until([&] { return !shell->has_window("ask"); }, 20s));
    EXPECT_FALSE(companions::get_pending_ask(states));
}

TEST_F(QuestionOnScreen, ACancelledAskerTakesItsWindowAway) {
    // A signal is no more thread-safe than the asker it reaches: both go
    // through one strand, or the cancellation may be lost to a race.
    auto strand = asio::make_strand(runtime->io());
    asio::cancellation_signal cancel;
    auto cancelled = asio::co_spawn(strand, companions::ask_question(states, "Annullata", {{"yes", "Sì"}}),
                                    asio::bind_cancellation_slot(cancel.slot(), asio::use_future));
    ASSERT_TRUE(card_with("Annullata"));
    asio::post(strand, [&] { cancel.emit(asio::cancellation_type::terminal); });
    ASSERT_TRUE(pump_until([&] { return cancelled.wait_for(0s) == std::future_status::ready; }, 30s));
    EXPECT_THROW(cancelled.get(), std::exception);
    EXPECT_TRUE(pump_until([&] { return !shell->has_window("ask"); }, 20s));
    EXPECT_FALSE(companions::get_pending_ask(states));
    // The turn is free again: the next question is shown and answered.
    auto next = ask("Dopo");
    ASSERT_TRUE(card_with("Dopo"));
    (void)try_eval("ask", "setTimeout(() => document.querySelectorAll('#app .card button')[1].click(), 100); return true;");
    EXPECT_EQ(outcome(next), AskOutcome{"no"});
}

// A question's windows may outlive the shell: the cleanup of a question
// still waiting at the run's end speaks to its window after the shell has
// gone. Each way in is told the windows are closed, and none reads the
// shell's freed windows (which the address checker of scripts/sanitize-test
// would report).
TEST_F(QuestionOnScreen, TheWindowsOfAQuestionAreToldWhenTheShellHasGone) {
    const auto windows = companions::shell_ask_windows(*shell);
    shell.reset();

    const auto emitted = windows->emit("ask://show", nlohmann::json::object());
    ASSERT_FALSE(emitted);
    EXPECT_EQ(emitted.error(), "le finestre sono chiuse");

    std::optional<companions::AskWindows::Created> created;
    windows->create({}, [](std::uint64_t) {}, [&](companions::AskWindows::Created c) { created = std::move(c); });
    ASSERT_TRUE(pump_until([&] { return created.has_value(); }, 20s));
    ASSERT_FALSE(*created);
    EXPECT_FALSE(created->error().label_taken);
    EXPECT_EQ(created->error().text, "le finestre sono chiuse");

    bool destroyed = false;
    windows->destroy([&](std::expected<void, std::string> done) { destroyed = done.has_value(); });
    EXPECT_TRUE(pump_until([&] { return destroyed; }, 20s));
}

}  // namespace
}  // namespace norvik::test
