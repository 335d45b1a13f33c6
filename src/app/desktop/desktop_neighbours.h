#pragma once
// The desktop integration joined to the neighbours of this run: the pet, the
// question window, the chat bar, the tidy-up and the settings. Every link
// looks its neighbour up in the managed states when it is used, so the order
// in which the parts start does not matter and a part that is missing in a
// run (no display, no pet) leaves its link quiet.
#include <memory>

#include "platform/keyboard_catch.h"

namespace norvik {
class ManagedStates;
struct SettingsNeighbours;
}  // namespace norvik
namespace norvik::pet {
struct PetApp;
}
namespace norvik::desktop {
struct DesktopApp;
}

namespace norvik::app {

// The desktop's services: the pet's state, voice and window, the question
// window, the chat bar, and the tidy-up's stop and undo.
void wire_desktop_services(desktop::DesktopApp& desktop, ManagedStates& states);

// The pet's right click pops up the pet menu, its double click opens the chat
// bar, and the end of a reading takes the tray's stop-reading item out.
void wire_pet_to_desktop(pet::PetApp& pet, ManagedStates& states);

// The settings' desktop links: the chat shortcut (rules, registration, last
// problem), Do not disturb with the tray's mark, the UI language, the
// welcome window, and the pet's voice.
void wire_settings_to_desktop(SettingsNeighbours& neighbours, ManagedStates& states);

// For the tidy-up: the tray's undo item brought up to date from the archive,
// and the stop-reading item shown or taken out. Nothing before the desktop
// exists; both return at once.
void refresh_undo_item(ManagedStates& states);
void set_stop_reading_item(ManagedStates& states, bool show);

// Opens the chat bar in a task of its own; a failure is logged.
void spawn_open_chat(ManagedStates& states);
// Keys typed from now on, or held since `held` caught them, reach the chat
// bar about to open.
void expect_chat_typing(ManagedStates& states, std::unique_ptr<platform::KeyboardCatch> held = nullptr);

}  // namespace norvik::app
