/*
 * Compares a scan with the previous pending map to find files that have stopped changing. The
 * caller must pass the returned map back in at the next scan, since the counts and reported marks
 * live only there. A file modified at 100 and scanned at 102, 104 and 106 becomes a candidate at
 * 106, with count 3 and age 6.
 */
#include "watcher/settle.h"

#include <algorithm>
#include <limits>

namespace norvik::watcher {
namespace {

// Unsigned subtraction would wrap for a time in the future; this gives -61 for now 100 and
// modified 161.
std::int64_t saturating_age(std::uint64_t now, std::uint64_t modified) {
    constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (now >= modified) return static_cast<std::int64_t>(std::min(now - modified, max));
    return -static_cast<std::int64_t>(std::min(modified - now, max));
}

}  // namespace

SettleResult settle_scan(const PendingMap& previous, const std::vector<ScannedFile>& scan, std::uint64_t now) {
    SettleResult result;
    for (const auto& file : scan) {
        // A new or changed file starts over, so it can be reported again once it settles.
        SeenFile seen{file.size, file.modified, 1, false};
        const auto before = previous.find(file.name);
        if (before != previous.end() && before->second.size == file.size && before->second.modified == file.modified) {
            // Stops at 255, as the 8-bit counter would otherwise wrap to 0.
            seen.unchanged_scans = before->second.unchanged_scans == 255 ? 255 : before->second.unchanged_scans + 1;
            if (before->second.reported) {
                seen.reported = true;
            } else {
                const std::int64_t age = saturating_age(now, file.modified);
                const bool settled = file.size != 0 && seen.unchanged_scans >= 2 &&
                                     (age >= kSettleAgeSecs || age <= -kFutureSkewSecs);
                if (settled) {
                    seen.reported = true;
                    result.candidates.push_back(file.name);
                }
            }
        }
        result.pending[file.name] = seen;
    }
    std::sort(result.candidates.begin(), result.candidates.end());
    return result;
}

}  // namespace norvik::watcher
