// Mood and energy over time: the mood relaxes toward 60 with a time constant
// of 30 minutes, the energy changes at the rate of the animation that filled
// the time.
#include <cmath>

#include "pet/engine/engine.h"

namespace norvik::pet {

double energy_rate_per_minute(PetAnim a) {
    switch (a) {
        case PetAnim::sleep: return 4.0;
        case PetAnim::walk:
        case PetAnim::shake:
        case PetAnim::dig: return -1.0;
        case PetAnim::read:
        case PetAnim::jump:
        case PetAnim::flip:
        case PetAnim::dangle:
        case PetAnim::fall:
        case PetAnim::climb:
        case PetAnim::trot:
        case PetAnim::pounce:
        case PetAnim::play_bow:
        case PetAnim::spin: return -2.5;
        default: return 0.8;
    }
}

void update_vitals(Engine& e) {
    const Instant now = e.now();
    const double elapsed = now > e.vitals_updated_at ? seconds_between(e.vitals_updated_at, now) : 0.0;
    e.vitals_updated_at = now;
    const double m = elapsed / 60.0;
    e.app.state.with([&](PetState& s) {
        s.mood += (1.0 - std::exp(-m / 30.0)) * (60.0 - s.mood);
        s.energy += energy_rate_per_minute(s.anim) * m;
        clamp_vitals(s);
    });
}

}  // namespace norvik::pet
