/*
 * Gives the model runtime's services their way to speak through the pet. Each callback looks the
 * pet up at the moment of the call, translates mood, duration and progress into the pet's own
 * types and passes the line on, or logs the text when there is no pet.
 */
#include "app/model/model_pet.h"

#include "core/log.h"
#include "pet/operations.h"
#include "pet/window/pet_runtime.h"

namespace norvik::app {
namespace {

pet::BubbleMood mood_of(LlmServices::Mood m) {
    switch (m) {
        case LlmServices::Mood::info: return pet::BubbleMood::info;
        case LlmServices::Mood::progress: return pet::BubbleMood::progress;
        case LlmServices::Mood::error: return pet::BubbleMood::error;
        case LlmServices::Mood::success: return pet::BubbleMood::success;
    }
    // Reached only by a value outside the four moods.
    return pet::BubbleMood::info;
}

// Widens the milliseconds; an absent duration stays absent and does not become 0.
std::optional<std::uint64_t> shown_for(std::optional<std::uint32_t> ms) {
    if (!ms) return std::nullopt;
    return *ms;
}

std::optional<float> bar_of(std::optional<double> progress) {
    if (!progress) return std::nullopt;
    return static_cast<float>(*progress);
}

void log_without_pet(const std::string& text) { log::get("norvik_lib::commands")->info("senza la zirla: {}", text); }

}  // namespace

void join_model_voice_to_pet(ManagedStates& states, LlmServices& services) {
    // The callbacks keep this pointer, so the states must outlive the services.
    ManagedStates* s = &states;
    // The shared pointer ends with the lookup, so callers use the result at once and do not store
    // it.
    auto pet_of = [s]() -> pet::PetApp* {
        const auto runtime = s->find<pet::PetRuntime>();
        return runtime ? &runtime->app() : nullptr;
    };
    services.pet_say = [pet_of](const std::string& text, LlmServices::Mood mood, std::optional<std::uint32_t> ms,
                                std::optional<double> progress) {
        // Returning here keeps the line out of the log: it goes to the pet or to the log, not to
        // both.
        if (auto* pet = pet_of()) return pet::pet_say(*pet, text, mood_of(mood), shown_for(ms), bar_of(progress));
        log_without_pet(text);
    };
    services.pet_notify = [pet_of](const std::string& text, LlmServices::Mood mood, std::optional<std::uint32_t> ms,
                                   std::optional<double> progress) {
        if (auto* pet = pet_of()) {
            return pet::pet_notify(*pet, text, mood_of(mood), shown_for(ms), bar_of(progress));
        }
        log_without_pet(text);
    };
    services.pet_error = [pet_of](const std::string& text) {
        if (auto* pet = pet_of()) return pet::pet_error(*pet, text);
        log_without_pet(text);
    };
    services.pet_play_for = [pet_of](LlmServices::Reaction reaction, std::uint32_t ms) {
        // Every reaction other than happy plays as confused.
        const pet::PetAnim anim = reaction == LlmServices::Reaction::happy ? pet::PetAnim::happy : pet::PetAnim::confused;
        // Without a pet nothing is logged, since a reaction carries no text.
        if (auto* pet = pet_of()) pet::pet_play_for(*pet, anim, ms);
    };
}

}  // namespace norvik::app
