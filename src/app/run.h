#pragma once

namespace norvik::app {

// The whole life of the main thread; returns the process exit code.
int run(int argc, char** argv);

}  // namespace norvik::app
