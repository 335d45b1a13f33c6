/*
 * Looks up earlier copies of a file by digest and picks the one to report. The archive rows come
 * newest first: the first copy from this computer whose file is present wins at once, while the
 * newest copy from another computer is only remembered as a fallback. With rows for another
 * computer, a missing local file and a present local file, the third is returned.
 */
#include "organizer/archived_copies.h"

#include "core/language.h"
#include "core/log.h"
#include "core/text_util.h"
#include "organizer/destinations/path_probe.h"
#include "platform/system_info.h"
#include "store/store.h"

namespace norvik::organizer {

ArchiveLookup find_archived_copies(std::shared_ptr<Store> store, std::string machine,
                                   std::shared_ptr<ProbeSession> probes) {
    // The returned function shares ownership of the store and the probe session, so it can outlive
    // the caller's own pointers.
    return [store = std::move(store), machine = std::move(machine),
            probes = std::move(probes)](const std::string& digest) -> std::optional<DuplicateOf> {
        auto rows = store->documents_by_sha256(digest, machine);
        // A failed query is logged and answered like "no copy", so the file is then treated as
        // new.
        if (!rows) {
            log::get("norvik_lib::commands")->warn("ricerca duplicati: {}", rows.error().display());
            return std::nullopt;
        }
        // Newest first; the file checks run without the archive lock.
        std::optional<DuplicateOf> elsewhere;
        for (const auto& row : *rows) {
            const StoredDocument& doc = row.document;
            const std::string label = short_folder_label(row.stored_dest_dir);
            if (!doc.other_machine) {
                const auto root = platform::mount_point_of(doc.path).value_or(std::filesystem::path("/"));
                if (probes->probe_path_alive(doc.path, root, is_present_file)) {
                    return DuplicateOf{doc.id, row.organized_at, label};
                }
            } else if (!elsewhere) {
                elsewhere = DuplicateOf{doc.id, row.organized_at,
                                        fill(pick("{}, su un altro computer", "{}, on another computer"), {label})};
            }
        }
        return elsewhere;
    };
}

}  // namespace norvik::organizer
