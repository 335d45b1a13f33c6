#pragma once
// What the pet's operations reach: its state, the windows, the desktop, the
// voice, the clock, the settings in force and the engine's inbox cell. One
// such handle exists for the run; tests build one over their own parts.
#include <functional>
#include <memory>
#include <mutex>

#include "pet/clock.h"
#include "pet/inbox.h"
#include "pet/pet_state.h"
#include "pet/voice.h"
#include "pet/window_port.h"
#include "platform/desktop.h"
#include "settings/config.h"

namespace norvik::pet {

struct PetApp {
    PetStateCell& state;
    PetWindows& windows;
    platform::Desktop& desktop;
    PetVoice& voice;
    Clock& clock;
    // The `pet` section in force, or its defaults before the settings exist.
    std::function<PetConfig()> settings;
    // True during the work phase of a focus session.
    std::function<bool()> focus_work_running = [] { return false; };
    EngineLink link;
    // Held by every save of state.json from copying the values to the rename.
    std::mutex save_lock;
};

inline void send_to_engine(PetApp& app, EngineMsg msg) { app.link.send(std::move(msg)); }

// A desktop that answers nothing: a session without X, or a test.
class NoDesktop final : public platform::Desktop {
public:
    std::vector<platform::MonitorAreas> monitors() override { return {}; }
    std::optional<platform::UserWindow> foreground_window() override { return std::nullopt; }
    std::optional<platform::UserWindow> window_by_id(platform::WindowId) override { return std::nullopt; }
    bool fullscreen_app_active() override { return false; }
    std::optional<std::uint64_t> user_idle_secs() override { return std::nullopt; }
    std::optional<platform::ScreenPoint> cursor_position() override { return std::nullopt; }
    bool primary_button_down() override { return false; }
    std::optional<platform::Rect> own_window_rect(std::uint64_t) override { return std::nullopt; }
};

}  // namespace norvik::pet
