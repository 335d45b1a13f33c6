#pragma once

namespace norvik::commands { class CommandTable; }

namespace norvik::app {

// The model commands of the settings and welcome pages: the hardware report,
// choosing a catalogue model and deleting one.
void register_model_commands(commands::CommandTable& table);

}  // namespace norvik::app
