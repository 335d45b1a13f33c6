#pragma once

namespace norvik::commands { class CommandTable; }

namespace norvik::app {

// The preview page's reading of the waiting batch and its leave button.
void register_tidy_commands(commands::CommandTable& table);

}  // namespace norvik::app
