#pragma once
#include <memory>

namespace norvik::commands { class CommandTable; }
namespace norvik::organizer { struct TidyNeighbours; }

namespace norvik::app {

class App;

// The tidy-up's commands: the pet's drop, the preview page's, the history's,
// the tidied documents' and the settings' destination test.
void register_tidy_commands(commands::CommandTable& table);

// The tidy-up's neighbours in this run: the paths the user handed over, the
// PDF tools' picture offer, the question window, the tray's undo item and the
// proposal of starting with the computer.
void wire_tidy_neighbours(App& app, organizer::TidyNeighbours& neighbours);

}  // namespace norvik::app
