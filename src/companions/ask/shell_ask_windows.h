#pragma once
// The question window over the program's shell: every window request is
// carried to the main thread.
#include <memory>

#include "companions/ask/ask_windows.h"

namespace norvik::shell {
class Shell;
struct WindowDecl;
}

namespace norvik::companions {

// The `ask` window is transparent, undecorated, above the others, on every
// desktop, off the taskbar and pager, of fixed size, and shown at once
// without taking the keyboard (it can be focused). `shell` outlives its use.
std::shared_ptr<AskWindows> shell_ask_windows(shell::Shell& shell);

// The `ask` window's declaration for one question, placed beside the pet on
// its monitor's work area (centred without a pet). Main thread.
shell::WindowDecl ask_window_decl(const AskWindowRequest& request);

}  // namespace norvik::companions
