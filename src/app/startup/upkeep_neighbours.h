#pragma once
// The upkeep's duties joined to the subsystems that own them: the desktop's
// focus session and break tracker, and the companions' watched-folder
// arrivals and reminders. The upkeep is their only periodic driver.
#include <functional>
#include <memory>

#include "app/startup/upkeep.h"

namespace norvik {
class StopSignal;
}
namespace norvik::desktop {
struct DesktopApp;
}
namespace norvik::companions {
struct CompanionEnv;
}

namespace norvik::app {

// Looked up on every tick, so a neighbour registered later still counts; a
// missing one skips its duty.
using FindDesktop = std::function<std::shared_ptr<desktop::DesktopApp>()>;
using FindCompanions = std::function<std::shared_ptr<companions::CompanionEnv>()>;

// focus_tick and break_tick. The focus turn waits for the window event
// loop; it runs as a task of its own that the upkeep waits for, or for
// `exit`: a loop that has already ended never holds up the exit, and the
// next turn starts only once the previous one is done.
void join_desktop_duties(UpkeepServices& upkeep, FindDesktop find, StopSignal& exit);

// pending_arrivals, pet_free_for_notice, hand_over_arrivals (the notice task
// spawned, not awaited), reminders_check_wanted, check_reminders_and_brief,
// and `now` on the clock
// that stamps the arrivals.
void join_companion_duties(UpkeepServices& upkeep, FindCompanions find);

}  // namespace norvik::app
