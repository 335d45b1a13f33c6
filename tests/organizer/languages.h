#pragma once
// Sets the UI and folder languages for one test and puts Italian back after.
#include "core/language.h"

namespace norvik::organizer::test {

struct Languages {
    Languages(Language ui, Language folder) {
        set_ui_language(ui);
        set_folder_language(folder);
    }
    ~Languages() {
        set_ui_language(Language::it);
        set_folder_language(Language::it);
    }
    Languages(const Languages&) = delete;
    Languages& operator=(const Languages&) = delete;
};

}  // namespace norvik::organizer::test
