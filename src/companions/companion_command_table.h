#pragma once
// The bodies of the companions' page commands: the question page's two, and
// the reminders, notes, calendar and spending commands.
namespace norvik::commands {
class CommandTable;
}

namespace norvik::companions {

// Reached through the registered CompanionEnv and AskState; a command
// called before they exist answers the dispatcher's not-ready text.
void register_companion_commands(commands::CommandTable& table);

}  // namespace norvik::companions
