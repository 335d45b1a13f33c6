/*
 * Lets the program change its own environment variables while remembering what the user had, so
 * that an environment without those changes can be built. set_own_variable records the earlier
 * value, and user_environment puts it back into a copy of the current environment.
 */
#include "platform/user_environment.h"

#include <unistd.h>  // environ

#include <cstdlib>
#include <mutex>

namespace norvik::platform {
namespace {

struct Originals {
    std::mutex mutex;
    // An empty optional means the variable was not set, which differs from set to an empty string.
    std::vector<std::pair<std::string, std::optional<std::string>>> values;
};

Originals& originals() {
    static Originals o;
    return o;
}

}  // namespace

void set_own_variable(std::string_view name, const std::string& value) {
    auto& o = originals();
    std::lock_guard lock(o.mutex);
    const std::string key(name);
    bool known = false;
    for (const auto& [n, v] : o.values) known = known || n == key;
    // Only the first change records a value. With X=a, setting b and then c keeps a; recording
    // again would store the program's own b.
    if (!known) {
        const char* before = std::getenv(key.c_str());
        o.values.emplace_back(key, before ? std::optional<std::string>(before) : std::nullopt);
    }
    ::setenv(key.c_str(), value.c_str(), 1);
}

std::vector<std::pair<std::string, std::optional<std::string>>> user_values() {
    auto& o = originals();
    std::lock_guard lock(o.mutex);
    return o.values;
}

std::vector<std::string> user_environment() {
    const auto changed = user_values();
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        const std::string_view entry(*e);
        const std::string_view name = entry.substr(0, entry.find('='));
        bool ours = false;
        for (const auto& [n, v] : changed) ours = ours || n == name;
        // Changed variables are left out here and added below with their old values, so none
        // appears twice.
        if (!ours) env.emplace_back(entry);
    }
    for (const auto& [name, value] : changed) {
        // A variable the user never had stays out altogether.
        if (value) env.push_back(name + "=" + *value);
    }
    return env;
}

}  // namespace norvik::platform
