/*
 * Passes notices, bubble hides and reaction sounds on to the pet's free functions; until attach
 * has given it an app, each call does nothing.
 */
#include "pet/app_voice.h"

#include "pet/operations.h"

namespace norvik::pet {

void AppVoice::notify(std::string_view text, BubbleMood mood, std::optional<std::uint64_t> ttl_ms) {
    if (app_) pet_notify_str(*app_, text, mood, ttl_ms);
}

void AppVoice::hide_bubble_if_current(std::uint64_t bubble_token) {
    // The pet:: prefix is needed: the bare name would find this member.
    if (app_) pet::hide_bubble_if_current(*app_, bubble_token);
}

void AppVoice::sound(PetSound s) {
    if (app_) pet_sound(*app_, s);
}

}  // namespace norvik::pet
