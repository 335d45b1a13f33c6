#pragma once
// Getting the archive at start: wait while another process holds it, set a
// damaged file aside (with its -wal and -shm) and start a new one, or run
// without an archive and say so.
#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "store/store.h"

namespace norvik {

struct ArchiveAtStart {
    std::shared_ptr<Store> store;       // none: the archive is off for this run
    std::optional<std::string> notice;  // for the start-up notices, in the UI language
};

struct ArchiveOpenRetry {
    int retries = 40;
    std::chrono::milliseconds pause{50};
};

// Never fails.
ArchiveAtStart open_archive_at_start(const std::filesystem::path& archive_file,
                                     std::optional<std::filesystem::path> portable_base, ArchiveOpenRetry retry = {});

// Renames the archive and its companions to the first
// "<name>.rovinato-N" (N 1..999, companions "-wal"/"-shm" after it) where none
// of the three names exists; returns that path. When a companion cannot
// follow, whatever moved is put back and the error returned.
std::expected<std::filesystem::path, StoreError> set_archive_aside(const std::filesystem::path& archive_file);

// Logs where the damaged archive went and gives the notice that names it.
std::string damaged_archive_notice(const std::filesystem::path& set_aside);

}  // namespace norvik
