#pragma once
// Whether the pet may be interrupted by something nobody asked for (the
// active-break question): read from one look at the pet and its windows.
#include "pet/vocabulary.h"

namespace norvik::desktop {

struct PetMoment {
    bool visible = false;                // the user has not hidden the pet
    bool dnd = false;                    // Do not disturb
    bool hidden_for_fullscreen = false;  // a full-screen program is in front
    bool reading = false;                // a document reading holds the pet
    pet::PetAnim anim = pet::PetAnim::idle;
    bool chat_open = false;
    bool ask_open = false;
    bool preview_open = false;
    bool focus_work = false;  // a focus session's work phase runs
};

// True only for a visible pet that is neither quiet (Do not disturb, a
// full-screen program, a reading, asleep, a focus work phase) nor busy with
// the user (the chat bar, a question or a preview open).
bool pet_interruptible(const PetMoment& m);

}  // namespace norvik::desktop
