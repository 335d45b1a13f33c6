#pragma once
// The pet's voice as the engine and the window calls use it: a line in the
// speech bubble under the notify rule, the bubble's delayed hide, and the
// reaction sounds. The speech bubble and the sounds fill it; until then
// `EventVoice` speaks through the events alone.
#include <cstdint>
#include <optional>
#include <string_view>

#include "pet/vocabulary.h"

namespace norvik::pet {

class PetVoice {
public:
    virtual ~PetVoice() = default;
    // pet_notify_str: the text in the bubble with its mood's sound, subject
    // to Do not disturb.
    virtual void notify(std::string_view text, BubbleMood mood, std::optional<std::uint64_t> ttl_ms) = 0;
    // hide_bubble_if_current: hides the bubble unless a newer one was shown
    // since `bubble_token` was taken.
    virtual void hide_bubble_if_current(std::uint64_t bubble_token) = 0;
    // pet_sound: plays the sound when the rules allow it.
    virtual void sound(PetSound s) = 0;
};

}  // namespace norvik::pet
