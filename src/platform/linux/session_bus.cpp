#include "platform/session_bus.h"

#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "platform/user_environment.h"

namespace norvik::platform {
namespace {

bool variable_set(const char* variable) {
    const char* value = std::getenv(variable);
    return value && *value;
}

// The bus that a user session (systemd, dbus-broker) keeps in the runtime folder.
bool bus_in_runtime_folder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime) return false;
    struct stat st {};
    return ::stat((std::string(runtime) + "/bus").c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

}  // namespace

void forgo_session_bus_autolaunch() {
    if (variable_set("DBUS_SESSION_BUS_ADDRESS") || bus_in_runtime_folder()) return;
    // A transport no library knows: every connection fails at once, and
    // nothing is started to provide one.
    set_own_variable("DBUS_SESSION_BUS_ADDRESS", "disabled:");
}

}  // namespace norvik::platform
