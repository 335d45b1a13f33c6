/*
 * Changes a settings record by copy, compare, save, then replace. Both update paths meet in
 * update_checked, which holds save_lock_ from the first copy to the final swap and takes mutex_
 * just for those two moments. So readers see either the old record or one already on disk, apart
 * from what change_in_memory puts there directly.
 */
#include "settings/settings_store.h"

#include "core/language.h"
#include "core/log.h"
#include "core/text_util.h"
#include "settings/config_file.h"

namespace norvik {

SettingsStore::SettingsStore(std::filesystem::path file, Config initial)
    : file_(std::move(file)), current_(std::move(initial)) {}

Config SettingsStore::current() const {
    std::lock_guard lock(mutex_);
    return current_;
}

std::expected<Config, SettingsUpdateError> SettingsStore::update(std::string_view what, const Change& change) {
    // The wrapper accepts whatever the change did, so Kind::rejected cannot come out of this path.
    return update_checked(what, [&](Config& c) -> std::expected<void, std::string> {
        change(c);
        return {};
    });
}

std::expected<Config, SettingsUpdateError> SettingsStore::update_checked(std::string_view what,
                                                                          const CheckedChange& change) {
    // Two changes never interleave, so none is lost; the settings mutex is
    // never held while the file is written, so readers are never kept waiting.
    std::lock_guard transaction(save_lock_);
    const Config before = current();
    Config after = before;
    if (auto accepted = change(after); !accepted) {
        return std::unexpected(SettingsUpdateError{SettingsUpdateError::Kind::rejected, std::move(accepted.error())});
    }
    // An equal result skips the disk, so a pending set-aside waits for the first change that is
    // really saved.
    if (after == before) return after;

    if (auto saved = save_config(file_, after, set_aside_pending_, &last_written_); !saved) {
        log::get("norvik_lib::commands")->error("salvataggio di {}: {}", what, saved.error().message);
        const auto kind = saved.error().kind == SettingsError::Kind::folder_gone
                              ? SettingsUpdateError::Kind::storage_gone
                              : SettingsUpdateError::Kind::not_saved;
        // The handler runs with save_lock_ still held: calling update() from it on this thread
        // would lock a std::mutex twice.
        if (kind == SettingsUpdateError::Kind::storage_gone && on_storage_gone_) on_storage_gone_();
        return std::unexpected(SettingsUpdateError{
            kind, fill(pick("Impossibile salvare {} sul disco.", "Couldn't save {} to the disk."), {what})});
    }
    set_aside_pending_ = false;
    std::lock_guard lock(mutex_);
    current_ = after;
    return after;
}

void SettingsStore::change_in_memory(const Change& change) {
    std::lock_guard lock(mutex_);
    // Runs under mutex_, so `change` must not call current().
    change(current_);
}

}  // namespace norvik
