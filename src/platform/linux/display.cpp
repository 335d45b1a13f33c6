/*
 * Connects the toolkit to the graphical session, or returns the text that tells the user why it
 * could not. The environment is looked at first, so a missing session and a display that does not
 * open get different messages.
 */
#include "platform/display.h"

#include <cstdlib>

#include <gtk/gtk.h>

#include "core/language.h"
#include "core/text_util.h"

namespace norvik::platform {
namespace {

constexpr BiText kNoDisplay{
    "non c'è uno schermo su cui mostrarsi (né DISPLAY né WAYLAND_DISPLAY sono impostate): avviala dal desktop "
    "di una sessione grafica.",
    "there is no screen to show it on (neither DISPLAY nor WAYLAND_DISPLAY is set): start it from the desktop "
    "of a graphical session."};
constexpr BiText kDisplayClosed{
    "lo schermo {} non si apre: controlla che la sessione grafica sia attiva e che Norvik possa usarla.",
    "the display {} can't be opened: check that the graphical session is running and that Norvik may use it."};

const char* named(const char* variable) {
    const char* v = std::getenv(variable);
    // A variable set to an empty string counts as unset.
    return v && *v ? v : nullptr;
}

}  // namespace

std::expected<void, std::string> open_display() {
    const char* x11 = named("DISPLAY");
    const char* wayland = named("WAYLAND_DISPLAY");
    if (!x11 && !wayland) return std::unexpected(std::string(kNoDisplay.pick()));
    // Unlike gtk_init, this call returns false instead of ending the program.
    if (!gtk_init_check(nullptr, nullptr)) return std::unexpected(fill(kDisplayClosed.pick(), {x11 ? x11 : wayland}));
    return {};
}

}  // namespace norvik::platform
