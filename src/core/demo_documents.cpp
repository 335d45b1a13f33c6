/*
 * Keeps one process-wide path behind a mutex: the first set stores it, later ones only log a
 * warning, and reads return a copy.
 */
#include "core/demo_documents.h"

#include <mutex>

#include "core/log.h"

namespace norvik {
namespace {

struct Cell {
    std::mutex mutex;
    std::optional<std::filesystem::path> root;
};

Cell& cell() {
    static Cell c;
    return c;
}

}  // namespace

std::optional<std::filesystem::path> demo_documents_root() {
    auto& c = cell();
    std::lock_guard lock(c.mutex);
    return c.root;
}

void set_demo_documents_root(const std::filesystem::path& root) {
    auto& c = cell();
    {
        // The block ends before the warning, so logging runs without the mutex.
        std::lock_guard lock(c.mutex);
        if (!c.root) {
            c.root = root;
            return;
        }
    }
    log::get("norvik_lib::demo")->warn("demo: cartella dei documenti già impostata");
}

}  // namespace norvik
