#pragma once
// The voice until the speech bubble and the sounds exist: the notify rule
// (error always, other moods dropped under Do not disturb unless the chat
// bar is open), the line logged and sent to the pages as `wisp://say`, the
// bubble hidden when its token is still current. Sounds are only logged.
#include "pet/pet_app.h"

namespace norvik::pet {

class EventVoice final : public PetVoice {
public:
    EventVoice(PetStateCell& state, PetWindows& windows) : state_(state), windows_(windows) {}
    void notify(std::string_view text, BubbleMood mood, std::optional<std::uint64_t> ttl_ms) override;
    void hide_bubble_if_current(std::uint64_t bubble_token) override;
    void sound(PetSound s) override;

private:
    PetStateCell& state_;
    PetWindows& windows_;
};

}  // namespace norvik::pet
