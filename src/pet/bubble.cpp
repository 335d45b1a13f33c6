// The speech bubble's native side: postponed texts while the pet hides, the
// bubble window placed above the pet (or on the chat bar beside it), the text sent to
// the bubble page, timed hides by token, the hover hold and the fade.
#include <charconv>
#include <cmath>
#include <limits>
#include <memory>

#include "pet/loggers.h"
#include "pet/operations.h"
#include "pet/places/beside.h"

namespace norvik::pet {
namespace {

using namespace std::chrono_literals;

// The bubble page starts its own 210 ms fade when the time is up; the window
// goes just after it.
constexpr auto kAfterFade = 220ms;
// A released hold: the page fades after 2500 ms, the window goes after that.
constexpr auto kAfterRelease = 2720ms;
// How long a postponed text waits for the pet to come out, and how often it looks.
constexpr auto kLongestExit = 1500ms;
constexpr auto kExitPoll = 50ms;
// How long a text waits for the bubble's page to load, and how often it looks.
constexpr auto kLongestPageWait = 30s;
constexpr auto kPagePoll = 100ms;

// An area so large that clamping into it changes nothing.
constexpr Rect kUnbounded{-(1 << 30), -(1 << 30), std::numeric_limits<std::int32_t>::max(),
                          std::numeric_limits<std::int32_t>::max()};

struct PostponedSay {
    std::uint64_t token = 0;
    std::string text;
    BubbleMood mood = BubbleMood::info;
    std::optional<std::uint64_t> ttl_ms;
    std::optional<float> progress;
    Instant start{};
};

void say_after_exit_step(PetApp& app, const std::shared_ptr<PostponedSay>& p) {
    const Duration elapsed = app.clock.now() - p->start;
    if (elapsed < kLongestExit && current_place(app.state).hidden()) {
        later(app, std::min<Duration>(kExitPoll, kLongestExit - elapsed), [&app, p] { say_after_exit_step(app, p); });
        return;
    }
    if (app.state.with([](PetState& s) { return s.say_token; }) != p->token) return;  // a newer text took over
    pet_state_log()->debug("fumetto dopo {} ms di uscita",
                           std::chrono::duration_cast<std::chrono::milliseconds>(app.clock.now() - p->start).count());
    show_bubble(app, std::move(p->text), p->mood, p->ttl_ms, p->progress);
}

// The bubble above the pet, as the pet window is now.
void place_bubble_above_pet(PetApp& app) {
    const auto pet = pet_window_rect(app);
    const auto bubble = app.windows.geometry(label::bubble);
    if (!pet || !bubble) return;
    const std::int64_t cx = std::int64_t{pet->x} + std::max(pet->width, 1) / 2;
    const std::int64_t cy = std::int64_t{pet->y} + pet->height / 2;
    const Rect work = work_area_near(app, cx, cy).value_or(kUnbounded);
    const Point at = bubble_beside_pet(pet->rect(), pet->scale, work, {bubble->width, bubble->height});
    move_pet_window(app, label::bubble, at.x, at.y);
}

}  // namespace

nlohmann::json f32_number(float v) {
    if (!std::isfinite(v)) return nullptr;
    // The shortest text that reads back as the same 32-bit value, so 0.42
    // travels as 0.42 and not as its nearest double.
    char buf[32];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    double d = static_cast<double>(v);
    if (ec == std::errc()) std::from_chars(buf, end, d);
    return d;
}

void pet_say(PetApp& app, std::string text, BubbleMood mood, std::optional<std::uint64_t> ttl_ms,
             std::optional<float> progress) {
    Place place;
    const std::uint64_t token = app.state.with([&](PetState& s) {
        place = s.place;
        return ++s.say_token;
    });
    if (!place.hidden()) {
        show_bubble(app, std::move(text), mood, ttl_ms, progress);
        return;
    }
    send_to_engine(app, EngineMsg::come_out());
    pet_state_log()->debug("fumetto rimandato: la zirla esce dal nascondiglio");
    auto postponed = std::make_shared<PostponedSay>(
        PostponedSay{token, std::move(text), mood, ttl_ms, progress, app.clock.now()});
    later(app, Duration::zero(), [&app, postponed] { say_after_exit_step(app, postponed); });
}

std::uint64_t last_bubble_line(PetApp& app) {
    return app.state.with([](PetState& s) { return s.say_token; });
}

std::optional<std::uint64_t> renew_progress_line(PetApp& app, std::uint64_t line, std::string text, float progress) {
    const bool free = app.state.with(
        [&](PetState& s) { return s.say_token == line || (!s.bubble_shown && s.visible && !s.place.hidden()); });
    if (!free) return std::nullopt;
    pet_notify(app, std::move(text), BubbleMood::progress, std::nullopt, progress);
    return last_bubble_line(app);
}

void bubble_taken_by_stream(PetApp& app) {
    app.state.with([](PetState& s) { ++s.say_token; });
}

void pet_notify_str(PetApp& app, std::string_view text, BubbleMood mood, std::optional<std::uint64_t> ttl_ms) {
    pet_notify(app, std::string(text), mood, ttl_ms, std::nullopt);
}

namespace {

void show_bubble_now(PetApp& app, std::string text, BubbleMood mood, std::optional<std::uint64_t> ttl_ms,
                     std::optional<float> progress);

// The bubble's page may still be loading on a busy machine when the first
// text comes (the demo's greeting 2 s after the start): the text waits for
// it, so its time on screen starts when it can be read. A newer text or a
// hide meanwhile takes its place.
void show_when_page_listens(PetApp& app, std::string text, BubbleMood mood, std::optional<std::uint64_t> ttl_ms,
                            std::optional<float> progress, Duration waited) {
    if (waited >= kLongestPageWait || !app.windows.exists(label::bubble) ||
        app.windows.page_listens(label::bubble, "wisp://say")) {
        show_bubble_now(app, std::move(text), mood, ttl_ms, progress);
        return;
    }
    const std::uint64_t token = app.state.with([](PetState& s) { return ++s.bubble_token; });
    auto retry = [&app, token, text = std::move(text), mood, ttl_ms, progress, waited]() mutable {
        if (app.state.with([&](PetState& s) { return s.bubble_token != token; })) return;
        show_when_page_listens(app, std::move(text), mood, ttl_ms, progress, waited + kPagePoll);
    };
    later(app, kPagePoll, std::move(retry));
}

}  // namespace

void show_bubble(PetApp& app, std::string text, BubbleMood mood, std::optional<std::uint64_t> ttl_ms,
                 std::optional<float> progress) {
    show_when_page_listens(app, std::move(text), mood, ttl_ms, progress, Duration::zero());
}

namespace {

void show_bubble_now(PetApp& app, std::string text, BubbleMood mood, std::optional<std::uint64_t> ttl_ms,
                     std::optional<float> progress) {
    const std::uint64_t token = app.state.with([&](PetState& s) {
        s.bubble_shown = true;
        s.bubble_untimed = !ttl_ms;
        return ++s.bubble_token;
    });
    if (app.windows.exists(label::bubble)) {
        if (app.windows.exists(label::chat)) {
            place_chat_beside_pet(app);
        } else if (app.windows.exists(label::wisp)) {
            place_bubble_above_pet(app);
        }
        if (auto shown = app.windows.show(label::bubble); !shown) pet_state_log()->warn("show fumetto: {}", shown.error());
    }
    nlohmann::json payload = {{"text", std::move(text)},
                              {"mood", mood_name(mood)},
                              {"ttl_ms", nullptr},
                              {"progress", progress ? f32_number(*progress) : nlohmann::json(nullptr)}};
    if (ttl_ms) payload["ttl_ms"] = *ttl_ms;
    if (auto sent = app.windows.emit("wisp://say", payload); !sent) {
        warn_event_not_sent("norvik_lib::pet_state", "wisp://say", sent.error());
    }
    if (ttl_ms) {
        const auto wait = std::chrono::milliseconds(std::min<std::uint64_t>(*ttl_ms, 1ULL << 40)) + kAfterFade;
        later(app, wait, [&app, token] { hide_bubble_if_current(app, token); });
    }
}

}  // namespace

void hide_bubble_if_current(PetApp& app, std::uint64_t bubble_token) {
    const bool current = app.state.with([&](PetState& s) {
        if (s.bubble_token != bubble_token) return false;
        s.bubble_shown = false;
        return true;
    });
    if (!current || !app.windows.exists(label::bubble)) return;
    if (auto r = app.windows.hide(label::bubble); !r) pet_state_log()->warn("hide fumetto: {}", r.error());
}

void hide_bubble_with_fade(PetApp& app) {
    const std::uint64_t token = app.state.with([](PetState& s) { return ++s.bubble_token; });
    if (auto sent = app.windows.emit("wisp://bubble-hide", nlohmann::json::object()); !sent) {
        warn_event_not_sent("norvik_lib::pet_state", "wisp://bubble-hide", sent.error());
    }
    later(app, kAfterFade, [&app, token] { hide_bubble_if_current(app, token); });
}

std::optional<std::uint64_t> renew_timed_bubble(PetApp& app) {
    return app.state.with([](PetState& s) -> std::optional<std::uint64_t> {
        if (!s.bubble_shown || s.bubble_untimed) return std::nullopt;
        return ++s.bubble_token;
    });
}

void bubble_release_task(PetApp& app, std::uint64_t bubble_token) {
    later(app, kAfterRelease, [&app, bubble_token] { hide_bubble_if_current(app, bubble_token); });
}

void place_chat_beside_pet(PetApp& app) {
    if (!app.windows.exists(label::chat)) return;
    const auto pet = pet_window_rect(app);
    if (!pet) return;
    const auto work = work_area_under(app, pet->rect());
    if (!work) return;
    const double dpi = pet->dpi;
    const auto chat = app.windows.geometry(label::chat);
    const Size bar = chat ? Size{chat->width, chat->height} : Size{saturate_i32(360.0 * dpi), saturate_i32(56.0 * dpi)};
    const bool has_bubble = app.windows.exists(label::bubble);
    const auto bubble = has_bubble ? app.windows.geometry(label::bubble) : std::nullopt;
    const std::optional<Size> bubble_size =
        has_bubble ? std::optional(bubble ? Size{bubble->width, bubble->height} : Size{}) : std::nullopt;
    const ChatPlaces at = chat_beside_pet(pet->rect(), pet->scale, *work, bar, bubble_size);
    move_chat_window(app, label::chat, at.chat.x, at.chat.y);
    if (!has_bubble) return;
    move_chat_window(app, label::bubble, at.bubble.x, at.bubble.y);
}

}  // namespace norvik::pet
