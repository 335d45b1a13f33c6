#pragma once
// The wisp's choices: what to do next when the current activity has run out
// (the everyday poses, walks and tricks by weighted chance), where to go
// (onto a window, to an edge, behind a window), and how to live a walk.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/language.h"
#include "pet/engine/engine.h"
#include "pet/moves/moves.h"
#include "settings/config.h"

namespace norvik::pet {

// The brain's order.
struct AnimPlan {
    enum class Kind : std::uint8_t { hold, one_shot, walk };
    Kind kind = Kind::hold;
    PetAnim anim = PetAnim::idle;
    std::uint64_t ms = 0;
    double speed_px_s = 0.0;

    static AnimPlan hold(PetAnim a, std::uint64_t ms) { return {Kind::hold, a, ms, 0.0}; }
    static AnimPlan one_shot(PetAnim a) { return {Kind::one_shot, a, 0, 0.0}; }
    static AnimPlan walk(double v) { return {Kind::walk, PetAnim::walk, 0, v}; }
    bool operator==(const AnimPlan&) const = default;
};
std::string describe(const AnimPlan& p);

// One everyday choice of an activity level: its weight and its plan. A hold
// lasts a uniform time in [ms_low, ms_high]; a fast walk draws its speed
// in [280, 320) once chosen.
struct EverydayChoice {
    double weight = 0.0;
    AnimPlan plan;
    std::uint64_t ms_low = 0, ms_high = 0;
    bool fast_walk = false;
};
// The table in its order; `jitter` is the draw in [−8, 8) of `vivace` and
// `normale` (ignored for `calma`).
std::vector<EverydayChoice> everyday_table(PetActivity activity, bool tricks, double mood, double energy,
                                           PetAnim last_activity, double jitter);
// The whole everyday choice, the wake-up stretch and the idle override included.
AnimPlan everyday_choice(Engine& e, std::uint64_t idle_secs);

// The three place goals' weights after the activity factor: climb, edge, behind.
struct PlaceWeights {
    double climb = 0.0, edge = 0.0, behind = 0.0;
};
PlaceWeights place_weights(double mood, double energy, PetActivity activity);

// Walk distance range in skin pixels for a speed.
std::pair<double, double> walk_distance_range(double speed);

enum class FloorRelation : std::uint8_t { level, up, too_high, down };
std::string_view relation_name(FloorRelation r);
// Floor rows I (current) and J (neighbour), pet scale.
FloorRelation floor_relation(std::int32_t current_row, std::int32_t neighbour_row, double scale);

// Chance of going right for the room on each side, kept within 0.2..0.8.
double right_chance(std::int64_t room_left, std::int64_t room_right);

// Sulk: the animation for 15 s and one of `lines` in the bubble.
void sulk(Engine& e, std::span<const BiText> lines);

// A choice that started something, with the message that interrupted it.
inline std::optional<StepResult> started(StepResult r) {
    return std::optional<StepResult>(std::in_place, std::move(r));
}

// Steps of the behaviour.
StepResult lively_walk(Engine& e, double speed);
StepResult resume_paused_walk(Engine& e, PausedWalk walk);
// Nothing when a condition fails (the step goes on to the brain).
std::optional<StepResult> try_pounce(Engine& e, std::uint64_t idle_secs);
std::optional<StepResult> place_choice(Engine& e);
StepResult edge_stay(Engine& e, Side side);
StepResult behind_stay(Engine& e);

}  // namespace norvik::pet
