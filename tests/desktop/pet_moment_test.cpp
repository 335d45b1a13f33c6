// When the pet may be interrupted by a question nobody asked for.
#include <gtest/gtest.h>

#include "desktop/pet_moment.h"

namespace norvik::desktop {
namespace {

// Checks pet_interruptible by changing one field at a time. Both loops start from the PetMoment
// built here, visible and walking, for which the answer is true. Each row of the table then spoils
// one field and must turn the answer to false, so a failure points at a single condition.
PetMoment free_pet() {
    PetMoment m;
    m.visible = true;
    m.anim = pet::PetAnim::walk;
    return m;
}

TEST(PetInterruptible, OnlyAVisiblePetThatIsNeitherQuietNorBusyWithTheUser) {
    EXPECT_TRUE(pet_interruptible(free_pet()));
    struct Row {
        const char* what;
        // Lambdas without captures convert to this plain function pointer, so a row can carry its
        // change as code.
        void (*change)(PetMoment&);
    };
    const Row quiet[] = {
        {"hidden by the user", [](PetMoment& m) { m.visible = false; }},
        {"do not disturb", [](PetMoment& m) { m.dnd = true; }},
        {"hidden for a full-screen program", [](PetMoment& m) { m.hidden_for_fullscreen = true; }},
        {"reading a document", [](PetMoment& m) { m.reading = true; }},
        {"asleep", [](PetMoment& m) { m.anim = pet::PetAnim::sleep; }},
        {"focus work phase", [](PetMoment& m) { m.focus_work = true; }},
        {"chat bar open", [](PetMoment& m) { m.chat_open = true; }},
        {"question open", [](PetMoment& m) { m.ask_open = true; }},
        {"preview open", [](PetMoment& m) { m.preview_open = true; }},
    };
    for (const auto& row : quiet) {
        // A fresh moment for each row, so that no earlier change can cause the refusal under test.
        PetMoment m = free_pet();
        row.change(m);
        EXPECT_FALSE(pet_interruptible(m)) << row.what;
    }
    // Animations other than sleep do not keep it quiet.
    for (auto anim : {pet::PetAnim::idle, pet::PetAnim::read, pet::PetAnim::lie, pet::PetAnim::yawn}) {
        PetMoment m = free_pet();
        m.anim = anim;
        EXPECT_TRUE(pet_interruptible(m)) << static_cast<int>(anim);
    }
}

}  // namespace
}  // namespace norvik::desktop
