#pragma once
// The pet of a run, assembled: the desktop queries with the toolkit's monitor
// snapshot, the window layer over the shell, the voice, the clock, the handle
// every pet operation reaches, and the engine thread.
#include <functional>
#include <memory>

#include "pet/app_voice.h"
#include "pet/engine/start.h"
#include "pet/pet_app.h"

namespace norvik::shell {
class Shell;
}

namespace norvik::pet {

class PetDoubleClicks;
class ShellPetWindows;

class PetRuntime {
public:
    // Main thread. Without a shell (no display) the pet has no windows. The
    // handle's task pool, sound settings and neighbours are set by the
    // caller before `start`.
    PetRuntime(shell::Shell* shell, PetStateCell& state, std::function<PetConfig()> settings);
    ~PetRuntime();
    PetRuntime(const PetRuntime&) = delete;
    PetRuntime& operator=(const PetRuntime&) = delete;

    PetApp& app() { return *app_; }
    // Sizes, places and shows the pet, lets clicks through the bubble, then
    // starts the engine. Main thread.
    void start(std::unique_ptr<RandomSource> random = nullptr);
    // The windows closed to the engine and the engine ended, the pet's
    // clicks no longer followed. Main thread, before the shell goes.
    void stop();

private:
    SystemClock clock_;
    std::shared_ptr<platform::MonitorSnapshot> monitors_;
    std::unique_ptr<platform::Desktop> desktop_;
    std::unique_ptr<PetWindows> windows_;
    ShellPetWindows* shell_windows_ = nullptr;
    AppVoice voice_;
    std::unique_ptr<PetApp> app_;
    std::unique_ptr<PetDoubleClicks> double_clicks_;
    std::unique_ptr<EngineThread> engine_;
};

}  // namespace norvik::pet
