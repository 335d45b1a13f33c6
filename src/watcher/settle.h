#pragma once
// When a file has finished arriving: seen twice with the same size and time, not
// empty, and its time at least 5 s old (or far in the future, from a skewed clock).
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "watcher/folder_scan.h"

namespace norvik::watcher {

struct SeenFile {
    std::uint64_t size = 0;
    std::uint64_t modified = 0;
    std::uint8_t unchanged_scans = 1;  // consecutive scans with the same size and time, up to 255
    bool reported = false;             // handed to the archive check and unchanged since

    bool operator==(const SeenFile&) const = default;
};

using PendingMap = std::map<std::string, SeenFile>;

struct SettleResult {
    PendingMap pending;                   // replaces the previous map
    std::vector<std::string> candidates;  // settled names, ascending byte order
};

inline constexpr std::int64_t kSettleAgeSecs = 5;
inline constexpr std::int64_t kFutureSkewSecs = 61;

// Builds the new pending map from a scan; names missing from the scan are forgotten.
SettleResult settle_scan(const PendingMap& previous, const std::vector<ScannedFile>& scan, std::uint64_t now);

}  // namespace norvik::watcher
