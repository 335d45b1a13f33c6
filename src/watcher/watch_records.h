#pragma once
// What the watcher needs of the archive's watched-file records, so that files
// already present, offered or declined are not offered again. The archive store
// implements it; the watcher never reaches the archive any other way.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "watcher/folder_scan.h"
#include "watcher/watcher.h"

namespace norvik::watcher {

class WatchSeenRecords {
public:
    virtual ~WatchSeenRecords() = default;
    // Whether a row with this path, size and time exists; the error text when the archive fails.
    virtual std::expected<bool, std::string> seen_unchanged(const std::filesystem::path& path, std::uint64_t size,
                                                            std::uint64_t modified) = 0;
    // Records the files present when watching starts, in one transaction.
    virtual std::expected<void, std::string> record_baseline(const std::filesystem::path& folder,
                                                             const std::vector<ScannedFile>& files) = 0;
};

// The watcher's check_file through the records: a row gives Known, none gives New,
// and a failing archive gives Retry (logged) so the file is asked about at the next pass.
std::function<FileCheck(const std::filesystem::path&, std::uint64_t, std::uint64_t)> check_file_with(
    std::shared_ptr<WatchSeenRecords> records);

}  // namespace norvik::watcher
