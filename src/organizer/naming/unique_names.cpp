#include "organizer/naming/unique_names.h"

#include "core/unicode_text.h"
#include "organizer/batch.h"
#include "organizer/naming/proposed_names.h"

namespace norvik::organizer {

std::string name_key(std::string_view name) { return to_lower_unicode(to_nfc(name)); }

TakenNames existing_names(const std::filesystem::path& folder) {
    TakenNames taken;
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    if (ec) return taken;
    for (const std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        taken.insert(name_key(utf8_lossy(it->path().filename().native())));
    }
    return taken;
}

std::string unique_name_in(std::string_view name, const TakenNames& taken) {
    if (taken.empty() || !taken.contains(name_key(name))) return std::string(name);
    const auto split = split_extension(name);
    for (std::uint64_t n = 2;; ++n) {
        std::string candidate(split.stem);
        candidate += '_';
        candidate += std::to_string(n);
        if (split.extension) {
            candidate += '.';
            candidate += *split.extension;
        }
        if (!taken.contains(name_key(candidate))) return candidate;
    }
}

PendingBatch unique_names_task(PendingBatch batch, const std::filesystem::path& destination) {
    TakenNames taken = existing_names(destination);
    for (auto& item : batch.items) {
        if (taken.contains(name_key(item.proposed_name))) item.proposed_name = unique_name_in(item.proposed_name, taken);
        taken.insert(name_key(item.proposed_name));
    }
    return batch;
}

}  // namespace norvik::organizer
