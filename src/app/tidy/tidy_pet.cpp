/*
 * Gives the tidy-up its pet: speech, animation, outfit, sound and window queries go to the running
 * pet, or to the fallback services while there is no pet runtime. The reading flag and the preview
 * token go by a different test, since they live in PetStateCell and work without the runtime; the
 * fallback serves them only when the cell is absent too. The lookups happen on each call, so
 * services handed out early switch to the pet once it is registered. A reading begins with
 * try_begin_reading and must be closed by finish_reading, or later attempts stay refused.
 */
#include "app/tidy/tidy_pet.h"

#include "app/desktop/desktop_neighbours.h"
#include "pet/operations.h"
#include "pet/pet_state.h"
#include "pet/window/pet_runtime.h"
#include "pet/window_ops.h"

namespace norvik::app {
namespace {

// The organizer and the pet have separate enums, matched here by name. The return after the switch
// covers a value outside the enumerators, as it does in pet_anim.
pet::BubbleMood bubble_mood(organizer::BubbleMood m) {
    switch (m) {
        case organizer::BubbleMood::info: return pet::BubbleMood::info;
        case organizer::BubbleMood::progress: return pet::BubbleMood::progress;
        case organizer::BubbleMood::error: return pet::BubbleMood::error;
        case organizer::BubbleMood::success: return pet::BubbleMood::success;
    }
    return pet::BubbleMood::info;
}

pet::PetAnim pet_anim(organizer::PetAnim a) {
    switch (a) {
        case organizer::PetAnim::idle: return pet::PetAnim::idle;
        case organizer::PetAnim::read: return pet::PetAnim::read;
        case organizer::PetAnim::confused: return pet::PetAnim::confused;
        case organizer::PetAnim::happy: return pet::PetAnim::happy;
    }
    return pet::PetAnim::idle;
}

// Widens the milliseconds, so 4000 stays 4000. A missing time stays missing and does not turn into
// 0.
std::optional<std::uint64_t> ttl_of(std::optional<std::uint32_t> ms) {
    if (!ms) return std::nullopt;
    return *ms;
}

}  // namespace

// The states are kept by address and must outlive the returned services.
organizer::PetServices tidy_pet_services(ManagedStates& states, organizer::PetServices fallback) {
    ManagedStates* s = &states;
    auto pet_of = [s]() -> pet::PetApp* {
        const auto runtime = s->find<pet::PetRuntime>();
        return runtime ? &runtime->app() : nullptr;
    };
    // Copies of a std::function copy its captures; through this pointer they all share one
    // fallback instead of duplicating its functions.
    const auto d = std::make_shared<const organizer::PetServices>(std::move(fallback));
    organizer::PetServices p;
    p.say = [pet_of, d](const std::string& text, organizer::BubbleMood mood, std::optional<std::uint32_t> ms,
                        std::optional<float> progress) {
        // The return also ends the lambda, so a line said by the pet is not repeated by the
        // fallback. The services below follow the same pattern.
        if (auto* pet = pet_of()) return pet::pet_say(*pet, text, bubble_mood(mood), ttl_of(ms), progress);
        d->say(text, mood, ms, progress);
    };
    p.notify = [pet_of, d](const std::string& text, organizer::BubbleMood mood, std::optional<std::uint32_t> ms,
                           std::optional<float> progress) {
        if (auto* pet = pet_of()) return pet::pet_notify(*pet, text, bubble_mood(mood), ttl_of(ms), progress);
        d->notify(text, mood, ms, progress);
    };
    p.last_line = [pet_of, d] {
        if (auto* pet = pet_of()) return pet::last_bubble_line(*pet);
        return d->last_line();
    };
    p.renew_progress = [pet_of, d](std::uint64_t line, const std::string& text, float progress) {
        if (auto* pet = pet_of()) return pet::renew_progress_line(*pet, line, text, progress);
        return d->renew_progress(line, text, progress);
    };
    p.error = [pet_of, d](const std::string& text) {
        if (auto* pet = pet_of()) return pet::pet_error(*pet, text);
        d->error(text);
    };
    p.play_for = [pet_of, d](organizer::PetAnim anim, std::uint32_t ms) {
        if (auto* pet = pet_of()) return pet::pet_play_for(*pet, pet_anim(anim), ms);
        d->play_for(anim, ms);
    };
    p.set_anim = [pet_of, d](organizer::PetAnim anim) {
        if (auto* pet = pet_of()) {
            // The organizer names just an animation, so the facing order and the last argument are
            // fixed here.
            pet::set_pet_anim(*pet, pet_anim(anim), pet::FacingOrder::keep, std::nullopt);
            return;
        }
        d->set_anim(anim);
    };
    p.set_outfit = [pet_of, d](std::optional<Category> outfit) {
        if (auto* pet = pet_of()) return pet::set_pet_outfit(*pet, outfit);
        d->set_outfit(outfit);
    };
    p.error_sound = [pet_of, d] {
        if (auto* pet = pet_of()) return pet::pet_sound(*pet, pet::PetSound::error);
        d->error_sound();
    };
    // The reading flag and the preview token live in the pet's state, which
    // exists from the program's start: one reading at a time for everyone.
    auto cell = [s] { return s->find<pet::PetStateCell>(); };
    p.try_begin_reading = [cell, pet_of, d] {
        const auto c = cell();
        if (!c) return d->try_begin_reading();
        // Test and set sit in one with() call. Split in two, another caller could take the flag
        // between them and both would believe they had it.
        const bool took = c->with([](pet::PetState& st) {
            if (st.reading) return false;
            st.reading = true;
            return true;
        });
        // Only the caller that took the flag refreshes the engine. Without a runtime the flag is
        // still taken and the result is still true.
        if (took) {
            if (auto* pet = pet_of()) pet::send_to_engine(*pet, pet::EngineMsg::refresh());
        }
        return took;
    };
    p.is_reading = [cell, d] {
        const auto c = cell();
        return c ? pet::pet_reading(*c) : d->is_reading();
    };
    p.finish_reading = [cell, pet_of, s, d] {
        // Three levels: the running pet does its own finishing; with only the cell, the flag is
        // cleared and the tray's stop item hidden here; with neither, the fallback answers.
        if (auto* pet = pet_of()) return pet::finish_reading(*pet);
        const auto c = cell();
        if (!c) return d->finish_reading();
        c->with([](pet::PetState& st) { st.reading = false; });
        set_stop_reading_item(*s, false);
    };
    p.next_preview_token = [cell, d] {
        const auto c = cell();
        if (!c) return d->next_preview_token();
        // Going from 4 to 5 lets whoever noted 4 see, by comparing with preview_token, that a
        // newer preview has been counted.
        c->with([](pet::PetState& st) { ++st.preview_token; });
    };
    p.preview_token = [cell, d] {
        const auto c = cell();
        if (!c) return d->preview_token();
        return c->with([](pet::PetState& st) { return st.preview_token; });
    };
    p.close_preview_window = [pet_of, d] {
        if (auto* pet = pet_of()) return pet::close_preview_window(*pet);
        d->close_preview_window();
    };
    p.pet_window_rect = [pet_of, d]() -> std::optional<organizer::PetWindowRect> {
        auto* pet = pet_of();
        if (!pet) return d->pet_window_rect();
        const auto rect = pet->windows.geometry(pet::label::wisp);
        // A pet without window geometry answers nothing. The fallback is asked only when there is
        // no pet at all.
        if (!rect) return std::nullopt;
        // The rectangle carries its scale along, with 1.0 taken when the window's is unknown.
        return organizer::PetWindowRect{rect->x, rect->y, rect->width, rect->height,
                                        pet->windows.dpi(pet::label::wisp).value_or(1.0)};
    };
    // The stop item belongs to the tray, so this neither looks for the pet nor uses the fallback.
    p.set_stop_reading_item = [s](bool show) { set_stop_reading_item(*s, show); };
    return p;
}

}  // namespace norvik::app
