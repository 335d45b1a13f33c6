/*
 * Holds a process-wide path that can be set once, with a mutex guarding the value and an atomic
 * flag that lets readers return early while it is unset.
 */
#include "core/demo_root.h"

#include "core/log.h"

namespace norvik {

bool SetOncePath::set(std::filesystem::path value) {
    std::lock_guard lock(mutex_);
    if (value_) return false;
    value_ = std::move(value);
    // Stored after value_, so a reader that sees true with its acquire load finds the path already
    // in place.
    set_.store(true, std::memory_order_release);
    return true;
}

std::optional<std::filesystem::path> SetOncePath::get() const {
    // Normal runs never set it: readers skip the lock.
    if (!set_.load(std::memory_order_acquire)) return std::nullopt;
    std::lock_guard lock(mutex_);
    return value_;
}

namespace {
SetOncePath& demo_root_cell() {
    static SetOncePath cell;
    return cell;
}
}  // namespace

bool set_demo_documents_root(std::filesystem::path root) {
    if (demo_root_cell().set(std::move(root))) return true;
    log::get("norvik_lib::demo")->warn("demo: cartella dei documenti già impostata");
    return false;
}

std::optional<std::filesystem::path> demo_documents_root() { return demo_root_cell().get(); }

}  // namespace norvik
