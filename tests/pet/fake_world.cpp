/*
 * Runs the pet's engine loop on virtual time against windows and a desktop held in memory. World
 * ties the parts together: run_until sets the inbox's horizon and enters the loop, whose waits
 * move the clock. Moving the clock runs the actions a test has scheduled, so the desktop changes
 * in the middle of a wait, and reaching the horizon closes the inbox and ends the run. Window
 * calls change plain records and counters that the tests read afterwards.
 */
#include "pet/fake_world.h"

namespace norvik::test {

std::int64_t VirtualClock::unix_seconds() {
    return unix_at_start + std::chrono::duration_cast<std::chrono::seconds>(now_ - start_).count();
}

// Wraps at midnight: a start at 23:30 (1410) plus 40 minutes gives 1450, which becomes 10, or
// 00:10.
int VirtualClock::local_minutes() {
    const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(now_ - start_).count();
    return static_cast<int>((minutes_at_start + minutes) % (24 * 60));
}

// Each action sees its own time as now. It is taken out of the map before it runs, so it may
// schedule others, and those already due run in this same call. Time does not go back, even if an
// action advances the clock itself.
void VirtualClock::advance_to(Instant t) {
    while (!actions_.empty() && actions_.begin()->first <= t) {
        auto node = actions_.extract(actions_.begin());
        if (node.key() > now_) now_ = node.key();
        node.mapped()();
    }
    if (t > now_) now_ = t;
}

std::optional<pet::EngineMsg> ScriptedInbox::try_take() {
    if (schedule_.empty() || schedule_.begin()->first > clock_.now()) return std::nullopt;
    auto node = schedule_.extract(schedule_.begin());
    return std::move(node.mapped());
}

// A message due by the deadline wins over the timeout, also exactly at the horizon. One that an
// action posts during a timed wait does not cut that wait short; the next call returns it.
pet::Inbox::Received ScriptedInbox::wait_until(Instant deadline) {
    if (!schedule_.empty() && schedule_.begin()->first <= std::min(deadline, horizon)) {
        clock_.advance_to(schedule_.begin()->first);
        return {Status::message, try_take()};
    }
    if (deadline >= horizon) {
        clock_.advance_to(horizon);
        return {Status::closed, std::nullopt};
    }
    // The lateness is capped at the horizon, so a run cannot overshoot its end. Waits that end in
    // a message or in closing are not counted as timeouts.
    clock_.advance_to(std::min(deadline + wake_latency, horizon));
    ++timeouts;
    return {Status::timeout, std::nullopt};
}

// A front id whose window has been removed gives nothing, as if no window were in front.
std::optional<platform::UserWindow> FakeDesktop::foreground_window() {
    if (!front) return std::nullopt;
    return window_by_id(*front);
}

std::optional<platform::UserWindow> FakeDesktop::window_by_id(platform::WindowId id) {
    const auto it = windows.find(id);
    if (it == windows.end()) return std::nullopt;
    return it->second;
}

std::vector<nlohmann::json> FakeWindows::payloads(std::string_view name) const {
    std::vector<nlohmann::json> out;
    for (const auto& e : events) {
        if (e.name == name) out.push_back(e.payload);
    }
    return out;
}

std::optional<bool> FakeWindows::visible(std::string_view label) {
    ++visible_asked;
    const auto it = windows.find(label);
    if (it == windows.end()) return std::nullopt;
    return it->second.visible;
}

pet::WindowResult FakeWindows::show(std::string_view label) {
    const auto it = windows.find(label);
    if (it == windows.end() || fail_show) return std::unexpected(std::string("non si mostra"));
    it->second.visible = true;
    return {};
}

// fail_show makes hiding fail too.
pet::WindowResult FakeWindows::hide(std::string_view label) {
    const auto it = windows.find(label);
    if (it == windows.end() || fail_show) return std::unexpected(std::string("non si nasconde"));
    it->second.visible = false;
    return {};
}

pet::WindowResult FakeWindows::move(std::string_view label, std::int32_t x, std::int32_t y) {
    const auto it = windows.find(label);
    if (it == windows.end()) return std::unexpected(std::string("assente"));
    it->second.rect.x = x;
    it->second.rect.y = y;
    ++moves;
    return {};
}

pet::WindowResult FakeWindows::resize(std::string_view label, std::int32_t w, std::int32_t h) {
    const auto it = windows.find(label);
    if (it == windows.end()) return std::unexpected(std::string("assente"));
    it->second.rect.width = w;
    it->second.rect.height = h;
    ++resizes;
    return {};
}

pet::WindowResult FakeWindows::close(std::string_view label) {
    const auto it = windows.find(label);
    if (it == windows.end()) return std::unexpected(std::string("assente"));
    windows.erase(it);
    return {};
}

std::optional<Rect> FakeWindows::geometry(std::string_view label) {
    const auto it = windows.find(label);
    if (it == windows.end()) return std::nullopt;
    return it->second.rect;
}

std::optional<double> FakeWindows::dpi(std::string_view label) {
    if (!exists(label)) return std::nullopt;
    return window_dpi;
}

pet::WindowResult FakeWindows::emit(std::string_view event, const nlohmann::json& payload) {
    events.push_back({std::string(event), payload});
    return {};
}

// The lambda reads config at each call, so a test may change a setting after the engine is built.
World::World()
    : app(state, windows, desktop, voice, clock, [this] { return config; }) {
    windows.windows["wisp"] = {{1100, 710, 120, 150}, true};
    windows.windows["bubble"] = {{0, 0, 300, 150}, false};
    state.with([](pet::PetState& s) { s.visible = true; });
}

// Built on first use, which leaves a test time to arrange the desktop and replace the random
// source. Later calls return the same engine, so successive runs continue one life.
pet::Engine& World::engine() {
    if (!engine_) {
        engine_ = std::make_unique<pet::Engine>(app, inbox, *random);
        pet::prepare_engine(*engine_);
    }
    return *engine_;
}

void World::run_until(Instant t) {
    inbox.horizon = t;
    pet::pet_engine_loop(engine());
}

}  // namespace norvik::test
