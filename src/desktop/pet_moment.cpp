/*
 * Reduces one PetMoment to a yes or no; any single blocking flag is enough for a no.
 */
#include "desktop/pet_moment.h"

namespace norvik::desktop {

bool pet_interruptible(const PetMoment& m) {
    if (!m.visible || m.dnd || m.hidden_for_fullscreen || m.reading || m.anim == pet::PetAnim::sleep) return false;
    if (m.focus_work) return false;
    return !m.chat_open && !m.ask_open && !m.preview_open;
}

}  // namespace norvik::desktop
