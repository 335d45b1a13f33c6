#pragma once
// The demo documents root: set once by the setup step of a demo run and never
// cleared. A set value tells its readers (start-up greeting, the tidy-up's
// main folder, the calendar export, the search of the PC's folders) that this
// is a demo run and that their work stays inside it.
#include <atomic>
#include <filesystem>
#include <mutex>
#include <optional>

namespace norvik {

// A thread-safe cell that keeps its first value.
class SetOncePath {
public:
    // False (and the first value kept) when a value was already set.
    bool set(std::filesystem::path value);
    std::optional<std::filesystem::path> get() const;

private:
    mutable std::mutex mutex_;
    std::atomic<bool> set_{false};
    std::optional<std::filesystem::path> value_;
};

// A second call keeps the first value and logs the warning
// "demo: cartella dei documenti già impostata" and answers false.
bool set_demo_documents_root(std::filesystem::path root);
// Nothing outside a demo run.
std::optional<std::filesystem::path> demo_documents_root();

}  // namespace norvik
