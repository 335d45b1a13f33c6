/*
 * Adapts the archive's records to the check the watcher makes for each settled file.
 */
#include "watcher/watch_records.h"

#include "core/log.h"

namespace norvik::watcher {

std::function<FileCheck(const std::filesystem::path&, std::uint64_t, std::uint64_t)> check_file_with(
    std::shared_ptr<WatchSeenRecords> records) {
    // The callback shares ownership of the records, so they live at least as long as it does.
    return [records = std::move(records)](const std::filesystem::path& path, std::uint64_t size, std::uint64_t modified) {
        const auto seen = records->seen_unchanged(path, size, modified);
        // Tests for a failed lookup, not for the answer false.
        if (!seen) {
            log::get("norvik_lib::notices")->warn("cartella sorvegliata, {}: {}: riprovo al giro dopo", path.string(), seen.error());
            return FileCheck::Retry;
        }
        return *seen ? FileCheck::Known : FileCheck::New;
    };
}

}  // namespace norvik::watcher
