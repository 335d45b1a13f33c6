#pragma once
// The web engine's own variables for the processes that draw our pages.

namespace norvik::shell {

// Sets the engine's variables this program wants, each unless the user set
// it. Called during the start, before other threads exist and before the
// first window: the engine's processes read them when they start.
void set_engine_defaults();

}  // namespace norvik::shell
