// The behaviour step: whenever the current activity has run out, the wisp
// decides what comes next, in a fixed order of rules that ends with the
// everyday choice by weighted chance.
#include <cmath>

#include "pet/brain/brain.h"
#include "pet/loggers.h"
#include "pet/window_ops.h"

namespace norvik::pet {
namespace {

using namespace std::chrono_literals;

constexpr std::array<BiText, 3> kHardLandingLines{{
    {"Con calma, per favore.", "Easy, please."},
    {"Grazie del volo. Non era necessario.", "Thanks for the flight. It wasn't necessary."},
    {"Mh. Atterraggio non richiesto.", "Hm. Landing not requested."},
}};

// Lets the table give another walk less weight right after one.
bool walking(PetAnim a) { return a == PetAnim::walk || a == PetAnim::trot; }

std::string fixed(double v) { return fmt::format("{:.1f}", v); }

// Do-not-disturb rest: walks to the right end of the work area, then sits there for ten minutes at
// a time. Walking and sitting are separate steps, so the position is measured again each time;
// without geometry it sits for a minute before the next look.
StepResult rest_under_dnd(Engine& e) {
    const auto g = pet_geometry(e.app);
    if (!g) {
        hold_anim(e, PetAnim::sit, 60000);
        return std::nullopt;
    }
    const std::int32_t target = sat_sub(right_of(g->work), g->pet.width);
    const std::int32_t ground = floor_line(g->work, g->pet.height);
    // The 64-bit difference can't overflow when the two x values lie far apart. Two pixels of
    // slack are accepted in x, but y must be exactly the floor line.
    if (std::abs(std::int64_t{g->pet.x} - target) > 2 || g->pet.y != ground) {
        return step_result(walk_on_floor(e, target, 80.0));
    }
    e.last_activity = PetAnim::sit;
    hold_anim(e, PetAnim::sit, 600000);
    return std::nullopt;
}

// Turns the plan into engine calls. last_activity is recorded before the call, because the next
// everyday choice reads it for the wake-up stretch and the walk weights.
StepResult carry_out(Engine& e, const AnimPlan& plan) {
    switch (plan.kind) {
        case AnimPlan::Kind::one_shot:
            e.last_activity = plan.anim;
            play_once(e, plan.anim);
            return std::nullopt;
        case AnimPlan::Kind::hold:
            e.last_activity = plan.anim;
            hold_anim(e, plan.anim, plan.ms);
            return std::nullopt;
        case AnimPlan::Kind::walk: {
            const double v = plan.speed_px_s;
            // Speeds from 150 up count as a trot: a plan of 210 is recorded as trot on the ground,
            // but on a window it is cut to 110 and recorded as walk.
            e.last_activity = v >= 150.0 ? PetAnim::trot : PetAnim::walk;
            if (current_place(e.app.state).tag == Place::Tag::on_window) {
                e.last_activity = PetAnim::walk;
                return step_result(stroll_on_window(e, std::min(v, 110.0)));
            }
            return lively_walk(e, v);
        }
    }
    return std::nullopt;
}

}  // namespace

std::string describe(const AnimPlan& p) {
    switch (p.kind) {
        case AnimPlan::Kind::hold: return fmt::format("Hold {{ anim: {}, ms: {} }}", anim_log_name(p.anim), p.ms);
        case AnimPlan::Kind::one_shot: return fmt::format("OneShot({})", anim_log_name(p.anim));
        case AnimPlan::Kind::walk: return fmt::format("Walk {{ speed_px_s: {} }}", fixed(p.speed_px_s));
    }
    return "Hold";
}

// Here m is mood, e energy and j the speed jitter. A closed row stays in the table with weight 0.
// Holds carry 0 ms at this point; everyday_choice fills in the time from the row's bounds.
std::vector<EverydayChoice> everyday_table(PetActivity activity, bool tricks, double m, double e,
                                           PetAnim last, double j) {
    // A trick needs both the setting and its own mood and energy gate.
    auto trick = [&](bool open, double w) { return tricks && open ? w : 0.0; };
    auto hold = [](double w, PetAnim a, std::uint64_t lo, std::uint64_t hi) {
        return EverydayChoice{w, AnimPlan::hold(a, 0), lo, hi, false};
    };
    auto once = [](double w, PetAnim a) { return EverydayChoice{w, AnimPlan::one_shot(a), 0, 0, false}; };
    if (activity == PetActivity::calma) {
        // Mood 80 and energy 50 give 1 + 7.5 + 42 = 50.5; the cap of 59 is just what mood 100 and
        // energy 100 reach.
        const double v_calm = std::min(0.05 * std::max(m - 60.0, 0.0) + 0.15 * e + 42.0, 59.0);
        // Rest gains weight as energy falls: at energy 20 lying weighs 3.2 and walking 2.8, at
        // energy 80 it is 0.8 against 5.2. A walk just taken halves the walk's weight.
        return {
            {(e / 25.0 + 2.0) * (last == PetAnim::walk ? 0.5 : 1.0), AnimPlan::walk(v_calm), 0, 0, false},
            hold(2.0 + (100.0 - e) / 30.0, PetAnim::sit, 20000, 75000),
            hold((100.0 - e) / 25.0, PetAnim::lie, 40000, 150000),
            hold(2.0, PetAnim::idle, 4000, 12000),
            once(0.6, PetAnim::stretch),
            once((100.0 - e) / 80.0 + 0.3, PetAnim::yawn),
            once(0.6, PetAnim::scratch),
            once(0.8, PetAnim::sniff),
            once(1.0, PetAnim::look),
            once(trick(e >= 40.0 && m >= 70.0, (m - 60.0) / 20.0), PetAnim::jump),
            once(trick(e >= 55.0 && m >= 80.0, 0.25), PetAnim::flip),
            once(0.3, PetAnim::groom),
            once(0.2, PetAnim::shake),
        };
    }
    const bool lively = activity == PetActivity::vivace;
    const double k = lively ? 1.4 : 1.0;
    // Mood 80, energy 50 and no jitter give 4 + 12.5 + 70 = 86.5, or 94.5 for vivace.
    const double v_walk = std::clamp(0.2 * std::max(m - 60.0, 0.0) + 0.25 * e + 70.0 + (lively ? 8.0 : 0.0) + j,
                                     70.0, 110.0);
    // The jitter counts double here: energy 50 gives 210, and a draw of -8 brings it down to 194.
    const double v_trot = std::clamp(0.6 * e + 180.0 + 2.0 * j, 180.0, 260.0);
    // Below 25 energy the long sit and lie times win over the activity level, vivace included.
    const bool tired = e < 25.0;
    const auto sit = tired ? std::pair<std::uint64_t, std::uint64_t>{15000, 45000}
                     : lively ? std::pair<std::uint64_t, std::uint64_t>{5000, 14000}
                              : std::pair<std::uint64_t, std::uint64_t>{6000, 20000};
    const auto lie = tired ? std::pair<std::uint64_t, std::uint64_t>{40000, 150000}
                     : lively ? std::pair<std::uint64_t, std::uint64_t>{12000, 30000}
                              : std::pair<std::uint64_t, std::uint64_t>{15000, 45000};
    const auto idle = lively ? std::pair<std::uint64_t, std::uint64_t>{1500, 4000}
                             : std::pair<std::uint64_t, std::uint64_t>{2000, 6000};
    const double walked = walking(last) ? 0.7 : 1.0;
    // The speed of 300 in the fast row is a placeholder, replaced once that row is chosen. At
    // energy 60 the trot row weighs 1.6, or 2.88 for vivace, and 0.6 of that right after a walk.
    // Digging and the play bow don't depend on the tricks setting; pounce, spin, jump and flip do.
    return {
        {(e / 20.0 + 3.0) * walked, AnimPlan::walk(v_walk), 0, 0, false},
        {e >= 35.0 ? (e / 60.0 + 0.6) * (lively ? 1.8 : 1.0) * (walking(last) ? 0.6 : 1.0) : 0.0,
         AnimPlan::walk(v_trot), 0, 0, false},
        {m >= 75.0 && e >= 60.0 ? (lively ? 0.7 : 0.35) : 0.0, AnimPlan::walk(300.0), 0, 0, true},
        hold((100.0 - e) / 30.0 + 1.5, PetAnim::sit, sit.first, sit.second),
        hold((100.0 - e) / 25.0 + (tired ? 1.5 : 0.0), PetAnim::lie, lie.first, lie.second),
        hold(1.6, PetAnim::idle, idle.first, idle.second),
        once(0.5, PetAnim::stretch),
        once((100.0 - e) / 80.0 + 0.25, PetAnim::yawn),
        once(0.5, PetAnim::scratch),
        once(0.9, PetAnim::sniff),
        once(0.9, PetAnim::look),
        once(0.6, PetAnim::groom),
        once(0.35, PetAnim::shake),
        once(e >= 30.0 ? 0.45 * k : 0.0, PetAnim::dig),
        once(e >= 45.0 && m >= 65.0 ? (m - 55.0) * 0.7 * k / 30.0 : 0.0, PetAnim::play_bow),
        once(trick(e >= 45.0 && m >= 65.0, (m - 55.0) * 0.6 * k / 30.0), PetAnim::pounce),
        once(trick(e >= 50.0 && m >= 75.0, (m - 65.0) * 0.4 * k / 30.0), PetAnim::spin),
        once(trick(e >= 40.0 && m >= 70.0, (m - 60.0) / 20.0), PetAnim::jump),
        once(trick(m >= 80.0 && e >= 55.0, 0.25), PetAnim::flip),
    };
}

// Settles the plan in stages: a possible wake-up move, else a draw from the table, then the
// override for an absent user, which can replace either.
AnimPlan everyday_choice(Engine& e, std::uint64_t idle_secs) {
    const PetConfig cfg = e.settings();
    const auto [mood, energy] = e.app.state.with([](PetState& s) { return std::pair{s.mood, s.energy}; });
    std::optional<AnimPlan> plan;
    if (e.last_activity == PetAnim::lie || e.last_activity == PetAnim::sleep) {
        // After lying or sleeping, calma stretches in 60% of cases. The other levels turn a fifth
        // of those into a shake: 48% stretch, 12% shake, and 40% go on to the table.
        if (e.draw.chance(0.6)) {
            plan = AnimPlan::one_shot(PetAnim::stretch);
            if (cfg.activity != PetActivity::calma && e.draw.chance(0.2)) plan = AnimPlan::one_shot(PetAnim::shake);
        }
    }
    if (!plan) {
        const double jitter = cfg.activity == PetActivity::calma ? 0.0 : e.draw.real(-8.0, 8.0);
        const auto table = everyday_table(cfg.activity, cfg.tricks, mood, energy, e.last_activity, jitter);
        std::vector<std::pair<double, std::size_t>> weights;
        // The index travels with the weight, so the pick leads back to its row.
        for (std::size_t i = 0; i < table.size(); ++i) weights.emplace_back(table[i].weight, i);
        const EverydayChoice& chosen = table[pick_weighted(weights, e.draw)];
        plan = chosen.plan;
        if (plan->kind == AnimPlan::Kind::hold) {
            plan->ms = static_cast<std::uint64_t>(e.draw.integer(static_cast<std::int64_t>(chosen.ms_low),
                                                                 static_cast<std::int64_t>(chosen.ms_high)));
        }
        if (chosen.fast_walk) plan->speed_px_s = e.draw.real(280.0, 320.0);
    }
    // From 60 idle seconds on, only a planned sit or lie stands, with its drawn time. A walk, a
    // trick or the idle pose becomes a one-minute rest, lying below 60 energy and sitting from
    // there up.
    if (idle_secs >= 60) {
        const bool resting = plan->kind == AnimPlan::Kind::hold && (plan->anim == PetAnim::sit || plan->anim == PetAnim::lie);
        if (!resting) plan = AnimPlan::hold(energy < 60.0 ? PetAnim::lie : PetAnim::sit, 60000);
    }
    engine_log()->debug("zirla: {} (umore {}, energia {})", describe(*plan), fixed(mood), fixed(energy));
    return *plan;
}

void sulk(Engine& e, std::span<const BiText> lines) {
    update_vitals(e);
    e.anim_token = set_pet_anim(e.app, PetAnim::sulk, FacingOrder::keep, std::nullopt);
    e.mode = Mode::sulking;
    e.next_step_at = e.now() + 15s;
    // Without lines the sulk stays silent; returning here also keeps the draw below from getting
    // an upper bound of -1.
    if (lines.empty()) return;
    const auto& line = lines[static_cast<std::size_t>(e.draw.integer(0, static_cast<std::int64_t>(lines.size()) - 1))];
    e.app.voice.notify(line.pick(), BubbleMood::info, 3500);
}

// A rule either returns, which ends the step, or lets the next one try. The order matters: the
// place goals, for example, are reached only without do-not-disturb and outside a hiding place.
StepResult pet_behaviour_step(Engine& e) {
    if (e.hard_landing) {
        // Cleared before sulking, so one hard landing brings one sulk.
        e.hard_landing = false;
        sulk(e, kHardLandingLines);
        return std::nullopt;
    }
    if (pet_dnd(e.app.state)) return rest_under_dnd(e);
    const Place place = current_place(e.app.state);
    if (place.tag == Place::Tag::edge_hidden) return edge_stay(e, place.side);
    if (place.tag == Place::Tag::behind_window) return behind_stay(e);
    // The exchange empties the request, so it gets a single attempt; after a refusal the step goes
    // on with the rules below.
    if (const auto side = std::exchange(e.pending_edge, std::nullopt)) {
        MoveOutcome o = hide_at_edge(e, *side);
        if (!o.is(MoveOutcome::Kind::refused)) return step_result(std::move(o));
    }
    // Taken out in the same way: if the wisp is not on the ground now, the paused walk is
    // forgotten.
    if (const auto walk = std::exchange(e.paused_walk, std::nullopt)) {
        if (current_place(e.app.state).tag == Place::Tag::ground) return resume_paused_walk(e, *walk);
    }
    const std::uint64_t idle = user_idle_secs(e);
    if (current_place(e.app.state).tag == Place::Tag::ground && idle <= 59 && !e.sleep_wanted) {
        // The outer optional says whether something started, the inner one carries the message of
        // an interruption. An empty inner value therefore still ends the step.
        if (auto r = place_choice(e)) return std::move(*r);
    }
    if (idle < 60) {
        if (auto r = try_pounce(e, idle)) return std::move(*r);
    }
    return carry_out(e, everyday_choice(e, idle));
}

}  // namespace norvik::pet
