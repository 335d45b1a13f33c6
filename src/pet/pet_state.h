#pragma once
// The wisp's live state: one record behind one mutex, reached from every
// thread. Holders copy or write a few fields and let go before any window
// call, event, file write or wait; no other lock is taken while it is held.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>

#include "core/category.h"
#include "pet/vocabulary.h"

namespace norvik::pet {

using Instant = std::chrono::steady_clock::time_point;

struct PetState {
    std::optional<std::filesystem::path> state_path;  // where state.json goes; none: never saved
    std::optional<std::filesystem::path> skin_dir;    // the installed skin the page loads
    std::optional<Instant> last_sound;
    Place place;
    std::map<PetAnim, std::uint64_t> one_shot_ms;  // from the skin
    double mood = 60.0;
    double energy = 70.0;
    std::uint64_t anim_token = 0;
    std::uint64_t bubble_token = 0;
    std::uint64_t preview_token = 0;
    std::uint64_t say_token = 0;
    PetClip clip;
    Facing facing = Facing::right;
    bool reading = false;
    bool dragging = false;
    bool bubble_shown = false;
    bool airborne = false;
    bool dnd = false;
    bool hidden_for_fullscreen = false;
    bool bubble_untimed = false;
    bool visible = false;
    // The pet's menus open now (a right click may come before the last menu
    // went): the pet stands still under them.
    std::uint32_t menus_open = 0;
    std::optional<Category> outfit;
    PetAnim anim = PetAnim::idle;
};

// Keeps mood and energy within 0..100.
void clamp_vitals(PetState& s);

class PetStateCell {
public:
    PetStateCell() = default;
    PetStateCell(const PetStateCell&) = delete;
    PetStateCell& operator=(const PetStateCell&) = delete;

    // Runs `f` with the record under the lock and returns its result.
    template <class F>
    decltype(auto) with(F&& f) {
        std::lock_guard lock(mutex_);
        return f(state_);
    }
    PetState copy() const {
        std::lock_guard lock(mutex_);
        return state_;
    }

private:
    mutable std::mutex mutex_;
    PetState state_;
};

bool pet_dnd(PetStateCell& s);
bool pet_visible(PetStateCell& s);
bool pet_reading(PetStateCell& s);
bool pet_menu_open(PetStateCell& s);
bool anim_token_is(PetStateCell& s, std::uint64_t token);
PetAnim current_pet_anim(PetStateCell& s);
Place current_place(PetStateCell& s);
// The skin's one-shot length for `a`, else the default of the vocabulary.
std::uint64_t anim_one_shot_ms(PetStateCell& s, PetAnim a);
// energy − 3 (a climb), both vitals kept within 0..100.
void climb_cost(PetStateCell& s);
// mood + 2 and energy − 4 (a pounce), both kept within 0..100.
void pounce_cost(PetStateCell& s);

}  // namespace norvik::pet
