#pragma once
// Requests from the system to end the program (on Linux SIGTERM, SIGINT and
// SIGHUP) that arrive before the event loop can hear them.
#include <optional>
#include <string_view>

namespace norvik::platform {

// The first line of the program: from here on such a request no longer ends
// the process on the spot with nothing written; it is kept, so the start can
// end in order once it is able to. A second request before the event loop
// takes them over ends the process at once (a start stuck on something
// still yields). Requests the launcher had blocked are let in too.
void hold_termination_requests();

// The first request kept, by its signal name ("SIGTERM"); none when none came.
std::optional<std::string_view> held_termination_request();

}  // namespace norvik::platform
