#pragma once
// A desktop, windows, a voice, an inbox and a clock of the test's own for
// the pet: time is virtual and advances only when the pet waits, so hours of
// the wisp's life run in milliseconds and every run is the same.
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "pet/engine/engine.h"
#include "pet/pet_app.h"

namespace norvik::test {

using pet::Instant;
using platform::Rect;

class VirtualClock final : public pet::Clock {
public:
    Instant now() override { return now_; }
    void sleep_until(Instant t) override { advance_to(t); }
    std::int64_t unix_seconds() override;
    int local_minutes() override;

    void advance_to(Instant t);
    void advance(std::chrono::nanoseconds d) { advance_to(now_ + d); }
    // Runs `fn` once the clock reaches `t`.
    void at(Instant t, std::function<void()> fn) { actions_.emplace(t, std::move(fn)); }
    Instant start() const { return start_; }

    std::int64_t unix_at_start = 1'700'000'000;
    int minutes_at_start = 12 * 60;  // noon

private:
    Instant start_ = Instant{} + std::chrono::hours(1000);
    Instant now_ = start_;
    std::multimap<Instant, std::function<void()>> actions_;
};

// Messages delivered at their virtual times; closed once time reaches the
// horizon, which ends the engine's loop.
class ScriptedInbox final : public pet::Inbox {
public:
    explicit ScriptedInbox(VirtualClock& clock) : clock_(clock) {}
    void post_at(Instant t, pet::EngineMsg m) { schedule_.emplace(t, std::move(m)); }
    void post_now(pet::EngineMsg m) { post_at(clock_.now(), std::move(m)); }
    Instant horizon = Instant::max();
    // How late the thread runs after a timed wait, as a busy machine makes it.
    std::chrono::milliseconds wake_latency{0};
    std::size_t timeouts = 0;

    std::optional<pet::EngineMsg> try_take() override;
    Received wait_until(Instant deadline) override;
    bool closed() override { return clock_.now() >= horizon; }

private:
    VirtualClock& clock_;
    std::multimap<Instant, pet::EngineMsg> schedule_;
};

class FakeDesktop final : public platform::Desktop {
public:
    std::vector<platform::MonitorAreas> monitor_list{{{0, 0, 1600, 900}, {0, 0, 1600, 860}, 1.0}};
    std::map<platform::WindowId, platform::UserWindow> windows;
    std::optional<platform::WindowId> front;
    bool fullscreen = false;
    std::optional<std::uint64_t> idle = 0;
    std::size_t idle_asked = 0;
    std::optional<platform::ScreenPoint> cursor;
    bool button = false;

    platform::UserWindow& add_window(platform::WindowId id, Rect r) {
        return windows[id] = platform::UserWindow{id, r, false, false};
    }

    std::vector<platform::MonitorAreas> monitors() override { return monitor_list; }
    std::optional<platform::UserWindow> foreground_window() override;
    std::optional<platform::UserWindow> window_by_id(platform::WindowId id) override;
    bool fullscreen_app_active() override { return fullscreen; }
    std::optional<std::uint64_t> user_idle_secs() override {
        ++idle_asked;
        return idle;
    }
    std::optional<platform::ScreenPoint> cursor_position() override { return cursor; }
    bool primary_button_down() override { return button; }
    std::optional<Rect> own_window_rect(std::uint64_t) override { return std::nullopt; }
};

class FakeWindows final : public pet::PetWindows {
public:
    struct Window {
        Rect rect;
        bool visible = false;
    };
    std::map<std::string, Window, std::less<>> windows;
    struct Event {
        std::string name;
        nlohmann::json payload;
    };
    std::vector<Event> events;
    std::size_t moves = 0;
    std::size_t resizes = 0;
    std::size_t visible_asked = 0;  // each question wakes the window event loop
    bool fail_show = false;
    double window_dpi = 1.0;
    bool bubble_page_loaded = true;  // a page still loading listens to nothing

    std::vector<nlohmann::json> payloads(std::string_view name) const;

    bool exists(std::string_view label) override { return windows.find(label) != windows.end(); }
    std::optional<bool> visible(std::string_view label) override;
    pet::WindowResult show(std::string_view label) override;
    pet::WindowResult hide(std::string_view label) override;
    pet::WindowResult move(std::string_view label, std::int32_t x, std::int32_t y) override;
    pet::WindowResult resize(std::string_view label, std::int32_t w, std::int32_t h) override;
    pet::WindowResult close(std::string_view label) override;
    std::optional<Rect> geometry(std::string_view label) override;
    std::optional<Rect> settled_geometry(std::string_view label) override { return geometry(label); }
    std::optional<double> dpi(std::string_view label) override;
    std::string describe_native(std::string_view) override { return "finta"; }
    pet::WindowResult emit(std::string_view event, const nlohmann::json& payload) override;
    bool page_listens(std::string_view label, std::string_view) override {
        return label != "bubble" || bubble_page_loaded;
    }
    void frames(bool) override {}
    bool wait_frame(Instant) override { return false; }
};

class RecordingVoice final : public pet::PetVoice {
public:
    std::vector<std::string> lines;
    std::vector<std::uint64_t> hidden_tokens;
    std::vector<pet::PetSound> sounds;
    void notify(std::string_view text, pet::BubbleMood, std::optional<std::uint64_t>) override {
        lines.emplace_back(text);
    }
    void hide_bubble_if_current(std::uint64_t token) override { hidden_tokens.push_back(token); }
    void sound(pet::PetSound s) override { sounds.push_back(s); }
};

// Every draw at the bottom of its range: chances hold, uniform values are
// their lower ends, weighted picks take the first choice with weight.
class LowRandom final : public pet::RandomSource {
public:
    std::uint64_t word() override { return 0; }
};

// The pet on the fake desktop: a pet window of 120 × 150 (scale 0.75) on
// the floor of a 1600 × 900 screen with a 40-pixel panel.
struct World {
    World();
    VirtualClock clock;
    ScriptedInbox inbox{clock};
    FakeDesktop desktop;
    FakeWindows windows;
    RecordingVoice voice;
    PetConfig config;
    pet::PetStateCell state;
    pet::PetApp app;
    std::unique_ptr<pet::RandomSource> random = std::make_unique<pet::SeededRandom>(7);
    std::unique_ptr<pet::Engine> engine_;

    // The engine record as the thread would start it.
    pet::Engine& engine();
    // Runs the engine loop until `t` (virtual).
    void run_until(Instant t);
    void run_for(std::chrono::nanoseconds d) { run_until(clock.now() + d); }

    Rect pet() { return windows.windows.at("wisp").rect; }
    Instant at(std::chrono::nanoseconds d) { return clock.start() + d; }
};

}  // namespace norvik::test
