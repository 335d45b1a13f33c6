#pragma once
// The current settings of a run and the one way to change them. Readers take a
// clone; every change runs under one save lock: clone, change, compare, write
// config.json, then replace.
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "settings/config.h"

namespace norvik {

struct SettingsUpdateError {
    enum class Kind {
        rejected,      // the change itself refused (its own message)
        not_saved,     // config.json could not be written
        storage_gone,  // the folder of config.json vanished (a removed drive): end the run
    };
    Kind kind;
    std::string message;  // ready for the user, in the UI language
};

class SettingsStore {
public:
    SettingsStore(std::filesystem::path file, Config initial);

    const std::filesystem::path& file() const { return file_; }

    // A copy of the current record. Never blocked by a file write.
    Config current() const;

    using Change = std::function<void(Config&)>;
    using CheckedChange = std::function<std::expected<void, std::string>(Config&)>;

    // Applies `change` to a clone; when the result differs it is written to
    // config.json and then becomes current. A failed write leaves both as they
    // were, logs "salvataggio di {what}: {error}" and answers "Impossibile
    // salvare {what} sul disco." / "Couldn't save {what} to the disk.".
    // `what` is already in the UI language. Returns the record now current.
    std::expected<Config, SettingsUpdateError> update(std::string_view what, const Change& change);

    // As update(), for a change that checks the values against the current
    // record first and may refuse (Kind::rejected, nothing written).
    std::expected<Config, SettingsUpdateError> update_checked(std::string_view what, const CheckedChange& change);

    // Changes the record in memory only, without touching the file: for a fact
    // the rest of the run must know even though saving it failed.
    void change_in_memory(const Change& change);

    // The start found config.json damaged or unreadable: the first save keeps
    // whatever is there under a free name before replacing it, even if it
    // reads well by then (the user may have mended it by hand). Called once,
    // before the store is shared.
    void set_aside_before_first_save() { set_aside_pending_ = true; }

    // Called (once per failed save) when the folder of config.json has vanished,
    // e.g. a portable drive was pulled: the run should end rather than write
    // its settings anywhere else. Set once, before the store is shared.
    void set_on_storage_gone(std::function<void()> handler) { on_storage_gone_ = std::move(handler); }

private:
    std::filesystem::path file_;
    mutable std::mutex mutex_;   // guards current_ only for the clone or the swap
    std::mutex save_lock_;       // one change at a time; taken before mutex_
    Config current_;
    bool set_aside_pending_ = false;  // guarded by save_lock_
    std::string last_written_;        // guarded by save_lock_: the text last put in file_
    std::function<void()> on_storage_gone_;
};

}  // namespace norvik
