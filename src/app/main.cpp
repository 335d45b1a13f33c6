#include "app/run.h"
#include "platform/memory_pools.h"
#include "platform/termination_requests.h"

int main(int argc, char** argv) {
    // Before anything else: a request to end that comes during the start is
    // kept and honoured in order instead of killing the process unlogged.
    norvik::platform::hold_termination_requests();
    // Before any thread allocates: a day of work must not leave the
    // allocator holding many times what the program uses.
    norvik::platform::bound_memory_pools();
    return norvik::app::run(argc, argv);
}
