#include "app/run.h"
#include "platform/termination_requests.h"

int main(int argc, char** argv) {
    // Before anything else: a request to end that comes during the start is
    // kept and honoured in order instead of killing the process unlogged.
    norvik::platform::hold_termination_requests();
    return norvik::app::run(argc, argv);
}
