#pragma once
// The current settings of a run and the one way to change them. Readers take a
// clone; every change runs under one save lock: clone, change, compare, write
// config.json, then replace.
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>

#include "settings/config.h"

namespace norvik {

class SettingsStore {
public:
    SettingsStore(std::filesystem::path file, Config initial);

    const std::filesystem::path& file() const { return file_; }

    // A copy of the current record.
    Config current() const;

    // Applies `change` to a clone; when the result differs it is written to
    // config.json and then becomes current. A failed write leaves both as they
    // were and answers "Impossibile salvare {} sul disco." / "Couldn't save {}
    // to the disk." in the UI language. Returns the record now current.
    std::expected<Config, std::string> update(const std::function<void(Config&)>& change);

private:
    std::filesystem::path file_;
    mutable std::mutex mutex_;   // guards current_ only for the clone or the swap
    std::mutex save_lock_;       // one change at a time; taken before mutex_
    Config current_;
};

}  // namespace norvik
