// Reaction sounds: the native side decides whether a sound may play now and
// tells the pet page which one; the page synthesises it.
#include <algorithm>
#include <cmath>

#include "core/log.h"
#include "pet/operations.h"

namespace norvik::pet {
namespace {

using namespace std::chrono_literals;

// Bursts of messages never turn into bursts of sounds.
constexpr auto kSoundGap = 1500ms;

}  // namespace

void pet_sound(PetApp& app, PetSound sound) {
    const auto settings = app.sound_settings ? app.sound_settings() : std::nullopt;
    if (!settings) return;  // start-up has not got that far
    const bool focus_work = app.focus_work_running && app.focus_work_running();
    const Instant now = app.clock.now();
    const bool allowed = app.state.with([&](PetState& s) {
        if (!settings->enabled || focus_work || s.dnd || s.hidden_for_fullscreen || s.anim == PetAnim::sleep) {
            return false;
        }
        // A refused sound leaves the last time alone, so refusals never
        // stretch the gap.
        if (s.last_sound && now - *s.last_sound < kSoundGap) return false;
        s.last_sound = now;
        return true;
    });
    if (!allowed) return;
    log::get("norvik_lib::pet_state")->debug("suono {}", sound_log_name(sound));
    const float volume = std::isnan(settings->volume) ? settings->volume : std::clamp(settings->volume, 0.0f, 1.0f);
    const nlohmann::json payload = {{"name", sound_name(sound)}, {"volume", f32_number(volume)}};
    if (auto sent = app.windows.emit("wisp://sound", payload); !sent) {
        warn_event_not_sent("norvik_lib::pet_state", "wisp://sound", sent.error());
    }
}

}  // namespace norvik::pet
