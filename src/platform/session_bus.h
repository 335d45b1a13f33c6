#pragma once
// The desktop's session bus (D-Bus), as the libraries of the program find it.

namespace norvik::platform {

// When the environment names no session bus and none listens at its usual
// place, the toolkit and its accessibility bridge would start one for the X
// display ("autolaunch"), with an accessibility bus beside it, and both
// outlive the program. The program then uses no session bus: it names one
// that cannot be reached, for itself only (the programs it starts see the
// user's environment). Called during the start, before the toolkit and
// before other threads exist.
void forgo_session_bus_autolaunch();

}  // namespace norvik::platform
