/*
 * Provides pet and tray services that mostly just write to the log, and fills the gaps of a partly
 * set PetServices with them. The reading flag and the preview token are real state even here: they
 * live in shared atomics captured by the callbacks, so copies of one PetServices work on the same
 * flag and token. Callbacks that depend on each other are replaced as a group, never singly.
 */
#include "organizer/pet_services.h"

#include <atomic>
#include <memory>

#include "core/log.h"
#include "organizer/loggers.h"

namespace norvik::organizer {
namespace {

// The switch has no default, so a compiler can warn about a mood added without a name; the return
// after it covers a value outside the enum.
const char* mood_name(BubbleMood mood) {
    switch (mood) {
        case BubbleMood::info: return "info";
        case BubbleMood::progress: return "progress";
        case BubbleMood::error: return "error";
        case BubbleMood::success: return "success";
    }
    return "info";
}

const char* anim_name(PetAnim anim) {
    switch (anim) {
        case PetAnim::idle: return "idle";
        case PetAnim::read: return "read";
        case PetAnim::confused: return "confused";
        case PetAnim::happy: return "happy";
    }
    return "idle";
}

template <class F>
void fill_if_empty(F& slot, const F& fallback) {
    if (!slot) slot = fallback;
}

}  // namespace

PetServices logging_pet_services() {
    // Owned jointly by the three flag callbacks below, so it lives as long as any copy of them
    // does.
    auto reading = std::make_shared<std::atomic<bool>>(false);
    PetServices s;
    s.say = [](const std::string& text, BubbleMood mood, std::optional<std::uint32_t>, std::optional<float>) {
        pet_state_log()->info("la zirla dice ({}): {}", mood_name(mood), text);
    };
    s.notify = s.say;
    s.error = [](const std::string& text) { pet_state_log()->info("la zirla dice (error): {}", text); };
    // No bubble exists to count lines, so the number stays 0, and renew_progress hands back the
    // number it was given: progress goes on as if no newer message had come.
    s.last_line = [] { return std::uint64_t{0}; };
    s.renew_progress = [](std::uint64_t line, const std::string& text,
                          float progress) -> std::optional<std::uint64_t> {
        pet_state_log()->debug("la zirla dice (progress {:.2f}): {}", progress, text);
        return line;
    };
    s.play_for = [](PetAnim anim, std::uint32_t ms) { pet_state_log()->debug("animazione {} per {} ms", anim_name(anim), ms); };
    s.set_anim = [](PetAnim anim) { pet_state_log()->debug("animazione {}", anim_name(anim)); };
    s.set_outfit = [](std::optional<Category> outfit) {
        pet_state_log()->debug("vestito: {}", outfit ? category_key(*outfit) : std::string_view("nessuno"));
    };
    // exchange returns the old value, so the first caller gets true and later ones get false until
    // finish_reading clears the flag. A separate load and store would let two callers both start.
    s.try_begin_reading = [reading] { return !reading->exchange(true); };
    s.is_reading = [reading] { return reading->load(); };
    s.finish_reading = [reading] {
        reading->store(false);
        log::get("norvik_lib::menu")->debug("voce Interrompi la lettura: nascosta");
    };
    // Starts at 0 and only grows: whoever remembers the token can tell by comparing that a newer
    // preview has come since.
    auto token = std::make_shared<std::atomic<std::uint64_t>>(0);
    s.next_preview_token = [token] { ++*token; };
    s.preview_token = [token] { return token->load(); };
    s.error_sound = [] { pet_state_log()->debug("suono: errore"); };
    s.close_preview_window = [] {};
    // None means that there is no pet window to place anything beside, so callers must cope
    // without a position.
    s.pet_window_rect = []() -> std::optional<PetWindowRect> { return std::nullopt; };
    s.set_stop_reading_item = [](bool show) {
        log::get("norvik_lib::menu")->debug("voce Interrompi la lettura: {}", show ? "mostrata" : "nascosta");
    };
    return s;
}

PetServices with_logging_defaults(PetServices services) {
    // Each call makes a fresh flag and token, but they are used only when a group is incomplete;
    // services that are already filled keep their own.
    const PetServices d = logging_pet_services();
    fill_if_empty(services.say, d.say);
    fill_if_empty(services.notify, d.notify);
    fill_if_empty(services.error, d.error);
    // The line number and its renewal belong together.
    if (!services.last_line || !services.renew_progress) {
        services.last_line = d.last_line;
        services.renew_progress = d.renew_progress;
    }
    fill_if_empty(services.play_for, d.play_for);
    fill_if_empty(services.set_anim, d.set_anim);
    fill_if_empty(services.set_outfit, d.set_outfit);
    // The flag's three operations belong together.
    if (!services.try_begin_reading || !services.is_reading || !services.finish_reading) {
        // All three are replaced even if only one is missing: a finish_reading from elsewhere
        // would clear another flag and leave this one set, and then no further reading could
        // begin.
        services.try_begin_reading = d.try_begin_reading;
        services.is_reading = d.is_reading;
        services.finish_reading = d.finish_reading;
    }
    // The token's two operations belong together.
    if (!services.next_preview_token || !services.preview_token) {
        services.next_preview_token = d.next_preview_token;
        services.preview_token = d.preview_token;
    }
    fill_if_empty(services.error_sound, d.error_sound);
    fill_if_empty(services.close_preview_window, d.close_preview_window);
    fill_if_empty(services.pet_window_rect, d.pet_window_rect);
    fill_if_empty(services.set_stop_reading_item, d.set_stop_reading_item);
    return services;
}

}  // namespace norvik::organizer
