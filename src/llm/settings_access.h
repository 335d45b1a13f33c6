#pragma once
// The settings as the model runtime reads and changes them. The application
// hands them in over its settings store, so the runtime never holds the store
// itself: the record in force, a change saved to the settings file, and a
// change kept for this run only when saving it failed.
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "settings/config.h"

namespace norvik {

struct SettingsAccess {
    using Change = std::function<void(Config&)>;

    // A copy of the record in force.
    std::function<Config()> current;
    // Applies `change` and saves it: the record now in force, or the message
    // for the user. `what` names the change in the UI language.
    std::function<std::expected<Config, std::string>(std::string_view what, const Change& change)> update;
    // Applies `change` in memory only, the file left as it is.
    std::function<void(const Change& change)> change_in_memory;
};

// The model settings over a settings store (current(), update() whose error
// carries a `message`, change_in_memory()); `store` outlives them.
template <class Store>
SettingsAccess settings_access_over(Store& store) {
    return SettingsAccess{
        [&store] { return store.current(); },
        [&store](std::string_view what, const SettingsAccess::Change& change) -> std::expected<Config, std::string> {
            auto saved = store.update(what, change);
            if (!saved) return std::unexpected(std::move(saved.error().message));
            return std::move(*saved);
        },
        [&store](const SettingsAccess::Change& change) { store.change_in_memory(change); },
    };
}

}  // namespace norvik
