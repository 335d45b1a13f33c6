// The asking sequence: turn, store, window, event, sound, wait, clean-up.
#include "companions/ask/ask_question.h"

#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <nlohmann/json.hpp>

#include "companions/ask/ask_layout.h"
#include "companions/ask/ask_state.h"
#include "companions/loggers.h"
#include "core/language.h"

namespace norvik::companions {
namespace {

using namespace std::chrono_literals;
using namespace asio::experimental::awaitable_operators;

constexpr auto kTakenRetry = 50ms;
// 41 attempts have 40 pauses between them, so a taken label is retried for about two seconds plus
// the time of the calls.
constexpr int kCreateAttempts = 41;
constexpr BiText kNoLongerOpen{"Questa domanda non è più aperta.", "This question is no longer open."};

// Waits for a callback-style operation's single result.
template <class T, class Start>
asio::awaitable<T> await_result(Start start) {
    auto ex = co_await asio::this_coro::executor;
    // The callback shares ownership of the channel, so it may fire after the waiting frame is
    // gone. The one-slot buffer keeps a result that arrives before the receive starts, as when
    // `start` calls back at once.
    auto channel = std::make_shared<asio::experimental::concurrent_channel<void(asio::error_code, T)>>(ex, 1);
    start([channel](T value) { channel->try_send(asio::error_code{}, std::move(value)); });
    co_return co_await channel->async_receive(asio::use_awaitable);
}

// Runs the clean-up of one question whatever ends the asking task: its
// outcome, a failure, its cancellation or the loss of its frame.
class Cleanup {
public:
    Cleanup(AskState& state, std::shared_ptr<AskWindows> windows, std::shared_ptr<CompanionEnv> env,
            std::uint64_t id, AsyncLock::Guard turn)
        : state_(state), windows_(std::move(windows)), env_(std::move(env)), id_(id), turn_(std::move(turn)) {}
    Cleanup(const Cleanup&) = delete;
    Cleanup& operator=(const Cleanup&) = delete;

    // The order matters: the question is cleared first, so the window's destruction callback finds
    // nothing pending, and the turn is released last, so the next asker cannot store its question
    // while this one is being cleared. The destruction is requested but not awaited.
    ~Cleanup() {
        try {
            state_.with([](AskState::Open& o) {
                o.pending.reset();
                if (auto w = std::exchange(o.waiter, nullptr)) w->drop();
            });
            // The state's mutex is free again here. The destruction callback locks that same
            // non-recursive mutex, so calling the window layer from inside `with` could deadlock.
            if (windows_) {
                if (auto sent = windows_->emit("wisp://ask-close", nlohmann::json{{"id", id_}}); !sent) {
                    ask_log()->warn("emit {}: {}", "wisp://ask-close", sent.error());
                }
                windows_->destroy([](std::expected<void, std::string> r) {
                    if (!r) ask_log()->warn("chiusura della domanda: {}", r.error());
                });
            }
            if (env_) env_->pet.refresh();
        } catch (...) {
            // The turn below is released whatever happened above.
        }
        turn_.release();
    }

private:
    AskState& state_;
    std::shared_ptr<AskWindows> windows_;
    std::shared_ptr<CompanionEnv> env_;
    std::uint64_t id_;
    AsyncLock::Guard turn_;
};

asio::awaitable<std::expected<void, std::string>> place_ask_window(AskWindows& windows, AskWindowRequest request,
                                                                   AskState& state) {
    auto on_destroyed = [&state](std::uint64_t id) {
        // The user closed it, or the clean-up did (then nothing is pending).
        state.with([id](AskState::Open& o) {
            // The id is compared because the callback may come late: the end of window 4 must not
            // end the wait of question 5.
            if (o.pending && o.pending->id == id) {
                if (auto w = std::exchange(o.waiter, nullptr)) w->drop();
            }
        });
    };
    asio::steady_timer pause(co_await asio::this_coro::executor);
    for (int attempt = 1;; ++attempt) {
        auto created = co_await await_result<AskWindows::Created>(
            [&](auto done) { windows.create(request, on_destroyed, std::move(done)); });
        if (created) co_return std::expected<void, std::string>{};
        // Only a taken label is worth a retry, since the old window may still be closing; other
        // failures end the attempt at once.
        if (!created.error().label_taken || attempt >= kCreateAttempts) {
            co_return std::unexpected(created.error().text);
        }
        pause.expires_after(kTakenRetry);
        co_await pause.async_wait(asio::use_awaitable);
    }
}

asio::awaitable<AskOutcome> ask_sequence(ManagedStates& states, std::string text, std::vector<AskAction> actions,
                                         bool focus, std::function<bool()> still_current) {
    if (actions.size() > 3) actions.resize(3);
    if (actions.empty()) co_return std::unexpected(std::string("domanda senza pulsanti"));
    text = clip_ask_text(text);
    const auto state = states.find<AskState>();
    if (!state) co_return std::unexpected(std::string("stato delle domande assente"));

    auto turn = co_await state->turn.lock();
    // Checked after the wait for the turn, because the question may have gone stale in the queue,
    // and before anything is stored or shown.
    if (still_current && !still_current()) {
        ask_log()->debug("domanda non più attuale, non la mostro: {}", text);
        co_return AskOutcome{std::nullopt};
    }
    const auto env = companion_env(states);
    const auto windows = state->windows();

    auto box = std::make_shared<AnswerBox>(co_await asio::this_coro::executor);
    AskQuestion question;
    question.text = std::move(text);
    question.actions = std::move(actions);
    // The id, the question and its waiter change under one lock, so an answer cannot match the new
    // question and reach the older box. This also happens before the window exists, so a page that
    // loads early can already fetch the question.
    state->with([&](AskState::Open& o) {
        question.id = ++o.next_id;
        o.pending = question;
        // An asker still waiting on an older box ends with nothing.
        if (auto old = std::exchange(o.waiter, box)) old->drop();
    });
    // From here on, each way out of the function runs the clean-up, which now owns the turn. It
    // keeps a reference to the state, so it must stay declared after `state`.
    Cleanup cleanup(*state, windows, env, question.id, std::move(turn));

    AskWindowRequest request;
    request.id = question.id;
    request.height = ask_window_height(question.text, question.actions);
    request.focus = focus;
    if (env) request.pet = env->pet.window_rect();

    std::expected<void, std::string> placed = std::unexpected(std::string("nessuna finestra"));
    if (windows) {
        // Holding the turn, no other question's window may exist: an `ask`
        // window still there was left behind, and goes first.
        co_await await_result<std::expected<void, std::string>>([&](auto done) { windows->destroy(std::move(done)); });
        placed = co_await place_ask_window(*windows, request, *state);
    }
    if (!placed) {
        ask_log()->warn("finestra della domanda non aperta: {}", placed.error());
        co_return std::unexpected("finestra della domanda non aperta: " + placed.error());
    }
    // A failed event does not end the question, because the page can still read it through
    // `get_pending_ask`.
    if (auto sent = windows->emit("wisp://ask", to_json(question)); !sent) {
        ask_log()->warn("emit {}: {}", "wisp://ask", sent.error());
    }
    if (env) env->pet.sound(pet::PetSound::ask);
    co_return AskOutcome{co_await box->wait(state->answer_wait)};
}

}  // namespace

bool AnswerBox::settle(std::optional<std::string> outcome) {
    {
        std::lock_guard lock(mutex_);
        // The first outcome wins. The outer optional says whether there is an outcome, and the
        // inner one is empty for a drop, so a drop also blocks later answers.
        if (!open_ || outcome_) return false;
        outcome_ = std::move(outcome);
    }
    wake_.try_send(asio::error_code{}, 0);
    return true;
}

bool AnswerBox::send(std::string action) { return settle(std::move(action)); }

void AnswerBox::drop() { (void)settle(std::nullopt); }

asio::awaitable<std::optional<std::string>> AnswerBox::wait(std::chrono::steady_clock::duration limit) {
    asio::steady_timer timer(co_await asio::this_coro::executor, limit);
    // Closes the box even if the wait is cancelled or its frame destroyed, so a later `send`
    // returns false instead of reporting an answer nobody reads.
    struct Close {
        AnswerBox& box;
        ~Close() {
            std::lock_guard lock(box.mutex_);
            box.open_ = false;
        }
    } close{*this};
    bool settled = false;
    {
        std::lock_guard lock(mutex_);
        settled = outcome_.has_value();
    }
    if (!settled) {
        // An outcome that lands between the check above and this receive is not lost, because its
        // wake-up stays in the channel's buffer. Whichever side finishes first cancels the other.
        co_await (wake_.async_receive(asio::use_awaitable) || timer.async_wait(asio::use_awaitable));
    }
    // The outcome is read again under the mutex, so an answer accepted just as the time ran out is
    // still returned. This lock is declared after `close` and is therefore released before that
    // destructor locks the same mutex.
    std::lock_guard lock(mutex_);
    open_ = false;
    std::optional<std::string> answer;
    if (outcome_) answer = std::move(*outcome_);
    co_return answer;
}

void AskState::set_windows(std::shared_ptr<AskWindows> w) {
    std::lock_guard lock(mutex_);
    windows_ = std::move(w);
}

std::shared_ptr<AskWindows> AskState::windows() const {
    std::lock_guard lock(mutex_);
    // Returns a shared owner, so a running sequence keeps its window layer alive even if another
    // is set meanwhile.
    return windows_;
}

nlohmann::json to_json(const AskQuestion& q) {
    nlohmann::json actions = nlohmann::json::array();
    for (const auto& a : q.actions) actions.push_back(nlohmann::json::object({{"id", a.id}, {"label", a.label}}));
    return nlohmann::json::object({{"id", q.id}, {"text", q.text}, {"actions", std::move(actions)}});
}

asio::awaitable<AskOutcome> ask_question(ManagedStates& states, std::string text, std::vector<AskAction> actions) {
    return ask_sequence(states, std::move(text), std::move(actions), false, nullptr);
}

asio::awaitable<AskOutcome> ask_question_focused(ManagedStates& states, std::string text,
                                                 std::vector<AskAction> actions) {
    return ask_sequence(states, std::move(text), std::move(actions), true, nullptr);
}

asio::awaitable<AskOutcome> ask_question_if_current(ManagedStates& states, std::string text,
                                                    std::vector<AskAction> actions,
                                                    std::function<bool()> still_current) {
    if (!still_current) still_current = [] { return true; };
    return ask_sequence(states, std::move(text), std::move(actions), false, std::move(still_current));
}

void withdraw_open_question(ManagedStates& states) {
    if (const auto state = states.find<AskState>()) {
        state->with([](AskState::Open& o) {
            // Only the waiter is taken. `pending` stays until the woken asker cleans up, and in
            // that interval `answer_ask` is refused for lack of a waiter. Askers still queued for
            // the turn are not affected.
            if (auto w = std::exchange(o.waiter, nullptr)) w->drop();
        });
    }
}

std::optional<AskQuestion> get_pending_ask(ManagedStates& states) {
    const auto state = states.find<AskState>();
    if (!state) return std::nullopt;
    return state->with([](AskState::Open& o) { return o.pending; });
}

std::expected<void, std::string> answer_ask(ManagedStates& states, std::uint64_t id, const std::string& action) {
    const auto state = states.find<AskState>();
    bool answered = false;
    if (state) {
        answered = state->with([&](AskState::Open& o) {
            // Both checks come before the waiter is taken, so a wrong call leaves the question
            // open. With question 5 offering "yes" and "no", "maybe" is refused, a following "yes"
            // is accepted, and a second click then finds no waiter.
            if (!o.pending || o.pending->id != id) return false;
            const auto& acts = o.pending->actions;
            if (std::none_of(acts.begin(), acts.end(), [&](const AskAction& a) { return a.id == action; })) return false;
            auto waiter = std::exchange(o.waiter, nullptr);
            // A waiter may still refuse: if its time ran out before the clean-up, the caller gets
            // the same error as for a closed question.
            return waiter && waiter->send(action);
        });
    }
    if (answered) return {};
    return std::unexpected(std::string(kNoLongerOpen.pick()));
}

}  // namespace norvik::companions
