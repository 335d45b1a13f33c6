#pragma once
// A tidy-up context for the bench's jobs, as the running program holds one:
// its runtime started, the archive open, a model that answers at once, and
// a pet, a preview window and a file manager that do nothing.
#include <atomic>
#include <filesystem>
#include <memory>

#include "core/runtime.h"
#include "organizer/tidy_context.h"
#include "store/store.h"

namespace norvik::bench {

class BenchTidy {
public:
    // The archive `dir`/norvik.db, the settings `dir`/config.json, the model
    // `dir`/models/m.gguf, documents tidied under `destination_root`.
    BenchTidy(const std::filesystem::path& dir, std::shared_ptr<Store> store,
              const std::filesystem::path& destination_root);
    ~BenchTidy();
    BenchTidy(const BenchTidy&) = delete;
    BenchTidy& operator=(const BenchTidy&) = delete;

    Runtime runtime{2, 4};
    SettingsStore settings;

private:
    LlmRuntime llm_;
    ModelDownloads downloads_;
    ModelContext model_;
    StopSignal stop_;
    std::atomic<std::uint64_t> ids_{1};
    AsyncLock undo_lock_;

public:
    organizer::TidyContext ctx;
};

// An archive of 10,000 documents at `dir`/norvik.db, as a user's after a
// few years, and the model file the context asks for; false when it could
// not be filled. Made once, outside any timing.
bool make_bench_archive(const std::filesystem::path& dir);

// The archive at `dir`/norvik.db, or nothing (the reason on stderr).
std::shared_ptr<Store> open_bench_archive(const std::filesystem::path& dir);

}  // namespace norvik::bench
