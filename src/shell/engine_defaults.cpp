#include "shell/engine_defaults.h"

#include <cstdlib>
#include <utility>

#include "platform/user_environment.h"

namespace norvik::shell {

// - Pages are rasterised on the processor and only composited with OpenGL.
//   Our pages are small (the pet is 120×150), so drawing them costs little
//   on the processor, while rasterising through OpenGL where the desktop
//   has only Mesa's software renderer (no graphics card, virtual machines,
//   remote desktops) compiles shaders for every new kind of shape: from its
//   document to its first frame the pet took 400 ms that way against 180 ms
//   on the processor, and a resting pet costs no more.
// - Mesa's software renderer splits every frame across one thread per core;
//   for windows as small as the pet's the hand-over costs more than the
//   drawing (a resting pet's web process took a quarter less with one
//   thread).
// - The program's monitor of the machine's memory reads the kernel's figures
//   every second all day long; each web process still watches its own.
void set_engine_defaults() {
    for (const auto& [name, value] : {std::pair{"WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1"},
                                      std::pair{"LP_NUM_THREADS", "1"},
                                      std::pair{"WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR", "1"}}) {
        if (!std::getenv(name)) platform::set_own_variable(name, value);
    }
}

}  // namespace norvik::shell
