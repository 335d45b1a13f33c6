#pragma once
#include "app/app_state.h"

namespace norvik::app {

// The exit work, once, on the main thread when the event loop ends: the model
// server stopped, then the archive's log checkpointed. `state` is null when
// the setup step did not get that far.
void orderly_exit_work(AppState* state);

// The work above, then "Norvik chiusa" in the log.
void orderly_exit(AppState* state);

}  // namespace norvik::app
