/*
 * Turns a line of the pet into a log entry and a page event, and hides the bubble on request. The
 * two paths meet in bubble_token: a line that passes the Do not disturb rule raises it, so a hide
 * request that carries an earlier token finds a mismatch and does nothing.
 */
#include "pet/event_voice.h"

#include "core/log.h"
#include "pet/window_ops.h"

namespace norvik::pet {
namespace {

auto logger() { return log::get("norvik_lib::pet_state"); }

}  // namespace

void EventVoice::notify(std::string_view text, BubbleMood mood, std::optional<std::uint64_t> ttl_ms) {
    if (mood == BubbleMood::error) {
        sound(PetSound::error);
    } else {
        if (pet_dnd(state_) && !windows_.exists(label::chat)) return;
        if (mood == BubbleMood::success) sound(PetSound::done);
    }
    // The line is told, not shown: no bubble window goes up, so the flags
    // of a shown bubble stay as they are.
    state_.with([](PetState& s) {
        ++s.say_token;
        ++s.bubble_token;
    });
    logger()->info("zirla dice ({}): {}", mood_name(mood), text);
    // ttl_ms stays null unless a time is given, so the pages find the key in either case.
    nlohmann::json payload = {{"text", std::string(text)}, {"mood", mood_name(mood)}, {"ttl_ms", nullptr},
                              {"progress", nullptr}};
    if (ttl_ms) payload["ttl_ms"] = *ttl_ms;
    if (auto sent = windows_.emit("wisp://say", payload); !sent) {
        warn_event_not_sent("norvik_lib::pet_state", "wisp://say", sent.error());
    }
}

void EventVoice::hide_bubble_if_current(std::uint64_t bubble_token) {
    // Comparing the token and clearing the flag share one `with` call; the window is hidden only
    // afterwards, outside it.
    const bool current = state_.with([&](PetState& s) {
        if (s.bubble_token != bubble_token) return false;
        s.bubble_shown = false;
        return true;
    });
    if (!current || !windows_.exists(label::bubble)) return;
    if (auto r = windows_.hide(label::bubble); !r) logger()->warn("hide fumetto: {}", r.error());
}

void EventVoice::sound(PetSound s) { logger()->debug("suono {} (non riprodotto)", sound_log_name(s)); }

}  // namespace norvik::pet
