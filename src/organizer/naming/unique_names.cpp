/*
 * Collects comparison keys for the names in a folder and numbers a new name until its key is
 * missing from that set. Both sides go through name_key, so Foto.pdf and foto.PDF clash, while the
 * name given back keeps its own spelling. unique_names_task lists the folder once and then keeps
 * the set current itself.
 */
#include "organizer/naming/unique_names.h"

#include "core/temporary_name.h"
#include "core/unicode_text.h"
#include "organizer/batch.h"
#include "organizer/naming/proposed_names.h"
#include "organizer/naming/safe_names.h"

namespace norvik::organizer {

std::string name_key(std::string_view name) { return to_lower_unicode(to_nfc(name)); }

TakenNames existing_names(const std::filesystem::path& folder) {
    TakenNames taken;
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    if (ec) return taken;
    // Incrementing with ec reports a listing error without throwing; the names gathered until then
    // are kept.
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
        std::string tail = "_" + std::to_string(n);
        if (split.extension) tail += "." + std::string(*split.extension);
        // A long name (a user's file put back) loses the end of its stem, not
        // its number, so the numbered name still fits a folder entry.
        const std::size_t room = kMaxFileNameBytes > tail.size() ? kMaxFileNameBytes - tail.size() : 0;
        std::string candidate(take_bytes(split.stem, room));
        candidate += tail;
        if (!taken.contains(name_key(candidate))) return candidate;
    }
}

PendingBatch unique_names_task(PendingBatch batch, const std::filesystem::path& destination) {
    TakenNames taken = existing_names(destination);
    for (auto& item : batch.items) {
        if (taken.contains(name_key(item.proposed_name))) item.proposed_name = unique_name_in(item.proposed_name, taken);
        // Added after the numbering, so two items proposed as a.pdf for an empty folder become
        // a.pdf and a_2.pdf.
        taken.insert(name_key(item.proposed_name));
    }
    return batch;
}

}  // namespace norvik::organizer
