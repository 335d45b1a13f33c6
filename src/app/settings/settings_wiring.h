#pragma once
// The settings page, the welcome and start with the computer joined to the
// application: their command bodies, their services for this run and the
// work they do at each start.
#include <memory>

#include "first_run/first_run.h"
#include "settings/page/settings_commands.h"

namespace norvik::commands { class CommandTable; }

namespace norvik::app {

class App;

// The services of this run, registered as a managed state after the setup step.
struct SettingsServices {
    std::unique_ptr<SettingsContext> page;
    std::unique_ptr<FirstRunContext> first_run;
};

// The tidy-up's rules that a settings save and the view follow: the check of
// a destination template, the computer of full destinations in a portable
// run, and the main folder used when none is set (the run's own: the
// Desktop, or "Riordinati" in the portable or demo folder).
void wire_settings_to_tidy(SettingsNeighbours& n, std::optional<std::filesystem::path> portable_folder,
                           std::string machine);

// The command bodies; they answer once the services are registered.
void register_settings_commands(commands::CommandTable& table);

// After the setup step, on the main thread: the start-with-the-computer
// handle and the services (the settings window's flush before it closes is
// the desktop's, held by the window it opens). The start-up task runs the start work (the repair of the entry, the welcome or
// model proposal) through the services.
void start_settings(App& app);

}  // namespace norvik::app
