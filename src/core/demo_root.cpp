#include "core/demo_root.h"

#include <mutex>

namespace norvik {
namespace {

// Written once before any reader can start, read for the rest of the run.
struct DemoRoot {
    std::mutex mutex;
    std::optional<std::filesystem::path> folder;
};

DemoRoot& cell() {
    static DemoRoot root;
    return root;
}

}  // namespace

std::optional<std::filesystem::path> demo_documents_root() {
    auto& c = cell();
    std::lock_guard lock(c.mutex);
    return c.folder;
}

bool set_demo_documents_root(std::filesystem::path folder) {
    auto& c = cell();
    std::lock_guard lock(c.mutex);
    if (c.folder) return false;
    c.folder = std::move(folder);
    return true;
}

}  // namespace norvik
