#pragma once
#include <filesystem>
#include <optional>

#include "app/startup.h"

namespace norvik::app {

// Builds the application, runs its event loop and returns the exit code.
int build_and_run(StartupContext ctx, const std::filesystem::path& executable,
                  const std::optional<std::filesystem::path>& fatal_folder);

class App;

// On the event loop once it runs: the setup step, then every subsystem's
// start. A failed setup is reported as every failed start is (its error file
// in `fatal_folder`, a box) and ends the run with code 1.
void start_application(App& app, StartupContext ctx, const std::filesystem::path& executable,
                       const std::optional<std::filesystem::path>& fatal_folder);
// On the exit event: the orderly exit's work, then "Norvik chiusa".
void end_application(App& app);

// The end-of-session cleaner of a portable run (first argument
// "--fine-sessione"); returns its exit code.
int run_session_end_cleanup(int argc, char** argv);

}  // namespace norvik::app
