#pragma once
#include <string_view>

namespace norvik::shell {

// The shell's page-side interface, injected into every page before its own
// scripts run: invoke, event listening and delivery. The page's modules reach
// it as `window.__NORVIK_SHELL__`.
extern const std::string_view kPageBootstrap;

// Function bodies run by the native side with their values passed as
// arguments, never spliced into the text.
extern const std::string_view kDeliverEventBody;  // arguments: event, payload (JSON text)
extern const std::string_view kPageHookBody;      // argument: hook (a window member name)

}  // namespace norvik::shell
