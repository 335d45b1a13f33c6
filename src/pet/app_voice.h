#pragma once
// The voice the engine and the window calls use, over the pet's operations:
// the notify rule with the real bubble, the bubble's hide by token and the
// reaction sounds.
#include "pet/pet_app.h"

namespace norvik::pet {

class AppVoice final : public PetVoice {
public:
    // The handle is attached once it exists (it holds this voice).
    void attach(PetApp& app) { app_ = &app; }
    void notify(std::string_view text, BubbleMood mood, std::optional<std::uint64_t> ttl_ms) override;
    void hide_bubble_if_current(std::uint64_t bubble_token) override;
    void sound(PetSound s) override;

private:
    PetApp* app_ = nullptr;
};

}  // namespace norvik::pet
