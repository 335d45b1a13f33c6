#pragma once
#include <memory>

namespace norvik::commands { class CommandTable; }
namespace norvik::organizer { struct TidyNeighbours; }

namespace norvik::app {

class App;

// The tidy-up's commands: the pet's drop, the preview page's, the history's,
// the tidied documents' and the settings' destination test.
void register_tidy_commands(commands::CommandTable& table);

// The neighbours the application can already give the tidy-up: the paths
// the user handed over.
void wire_tidy_neighbours(App& app, organizer::TidyNeighbours& neighbours);

}  // namespace norvik::app
