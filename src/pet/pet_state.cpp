/*
 * Reads and small updates of the pet's shared record, each done under one hold of the cell's lock.
 * A value returned here is a copy and may be out of date as soon as the lock is released. The
 * mutex is not recursive, so the functions that take the cell must not be called from inside a
 * `with`; clamp_vitals takes the record itself and runs within the caller's hold.
 */
#include "pet/pet_state.h"

#include <algorithm>

namespace norvik::pet {

void clamp_vitals(PetState& s) {
    // NaN never enters: every writer computes from clamped values.
    s.mood = std::clamp(s.mood, 0.0, 100.0);
    s.energy = std::clamp(s.energy, 0.0, 100.0);
}

bool pet_dnd(PetStateCell& s) { return s.with([](PetState& p) { return p.dnd; }); }
bool pet_visible(PetStateCell& s) { return s.with([](PetState& p) { return p.visible; }); }
bool pet_reading(PetStateCell& s) { return s.with([](PetState& p) { return p.reading; }); }
bool pet_menu_open(PetStateCell& s) { return s.with([](PetState& p) { return p.menus_open > 0; }); }
PetAnim current_pet_anim(PetStateCell& s) { return s.with([](PetState& p) { return p.anim; }); }
Place current_place(PetStateCell& s) { return s.with([](PetState& p) { return p.place; }); }

bool anim_token_is(PetStateCell& s, std::uint64_t token) {
    return s.with([&](PetState& p) { return p.anim_token == token; });
}

// find() rather than operator[], so that asking adds no entry to the skin's map.
std::uint64_t anim_one_shot_ms(PetStateCell& s, PetAnim a) {
    return s.with([&](PetState& p) {
        const auto it = p.one_shot_ms.find(a);
        return it != p.one_shot_ms.end() ? it->second : default_one_shot_ms(a);
    });
}

// Clamped within the same hold: energy 2 becomes -1, then 0, and no other thread sees the -1.
void climb_cost(PetStateCell& s) {
    s.with([](PetState& p) {
        p.energy -= 3.0;
        clamp_vitals(p);
    });
}

void pounce_cost(PetStateCell& s) {
    s.with([](PetState& p) {
        p.mood += 2.0;
        p.energy -= 4.0;
        clamp_vitals(p);
    });
}

}  // namespace norvik::pet
