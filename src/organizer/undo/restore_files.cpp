/*
 * Undoes a tidy-up on disk, one document at a time, and reports what became of each.
 * restore_files_task first checks that the tidied file is unchanged, then whether the original
 * still stands: if it does, the tidied file is discarded; if not, a move's file is copied back,
 * verified and only then discarded. The checks return a reason to keep the file, or nothing when
 * the work may go on, and the reason's flags say whether a retry makes sense or the tidied file is
 * gone. Missing files lead to a further question, whether their folder was deleted or sits on an
 * absent drive.
 */
#include "organizer/undo/restore_files.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

#include "core/language.h"
#include "core/text_util.h"
#include "core/unicode_text.h"
#include "organizer/destinations/destination.h"
#include "organizer/destinations/run_places.h"
#include "organizer/naming/unique_names.h"
#include "organizer/run/empty_folders.h"
#include "organizer/run/originals.h"
#include "organizer/run/verified_copy.h"
#include "platform/system_info.h"

namespace norvik::organizer {
namespace {

namespace fs = std::filesystem;

std::string name_of(const fs::path& p) { return p.has_filename() ? utf8_lossy(p.filename().native()) : std::string(); }

bool is_not_found(const std::error_code& code) { return code == std::errc::no_such_file_or_directory; }

// The number of folders below the root: 0 for "/", 2 for "/mnt/usb".
std::size_t levels_of(const fs::path& absolute) {
    // A trailing slash yields an empty last part, which is not counted: "/mnt/usb/" still gives 2.
    const fs::path below = absolute.relative_path();
    return static_cast<std::size_t>(std::count_if(below.begin(), below.end(), [](const fs::path& p) { return !p.empty(); }));
}

// The final kind of refusal: it asks for no retry and does not list the document as leaving.
KeepReason keep(std::string text) { return KeepReason{std::move(text), false, false}; }

// Whether the original holds the recorded content. A dropped link was copied
// from the file it points to, and a move leaves the link where it was: that
// file is the original, and a link to it is the original in its place.
std::expected<bool, IoError> original_matches(const UndoDocument& doc) {
    std::error_code ec;
    // If the status can't be read the path is not taken for a link, and file_matches reports the
    // error itself.
    if (!fs::is_symlink(fs::symlink_status(doc.source, ec))) return file_matches(doc.source, doc.size, doc.sha256);
    // Fails on a link whose target is missing, so a dangling link is reported as an original not
    // found rather than as a changed one.
    const fs::path target = fs::canonical(doc.source, ec);
    if (ec) return std::unexpected(IoError::from(ec));
    return file_matches(target, doc.size, doc.sha256);
}

std::optional<KeepReason> discard_tidied_copy(const fs::path& tidied, CopyRemoval mode,
                                              const platform::FileIdentity& identity) {
    // The identity comes from check_moved_file, so the removal concerns the file whose content was
    // verified and not merely whatever has that path now. A file in use becomes a reason that
    // allows a retry.
    auto discarded = discard_copy(tidied, mode == CopyRemoval::Delete, &identity);
    if (discarded) return std::nullopt;
    return KeepReason{fill(pick("La lascio: {}.", "I'm leaving it: {}."), {discarded.error().text}),
                      discarded.error().in_use, false};
}

// Also deletes the temporary copy, so call it only when that copy is no longer wanted.
std::string put_back_failed_text(const fs::path& temporary, const std::string& error) {
    ::unlink(temporary.c_str());
    return fill(pick("Non sono riuscita a rimetterlo al suo posto ({}): lo lascio qui.",
                     "I couldn't put it back where it was ({}): I'm leaving it here."),
                {error});
}

// Road of a move's document after its checks: the file copied back next to
// where it came from, verified, then the tidied file taken away.
std::optional<KeepReason> put_back(const UndoDocument& doc, const platform::FileIdentity& tidied_identity,
                                   CopyRemoval mode, RestoreOutcome& out) {
    const fs::path parent = doc.source.parent_path();
    struct stat st {};
    // lstat does not follow links, so a symbolic link standing where the parent folder was is
    // refused too. The folder is not created again.
    if (parent.empty() || ::lstat(parent.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return keep(std::string(pick("La cartella di partenza non c'è più: lo lascio qui.",
                                     "The source folder is gone: I'm leaving it here.")));
    }
    if (!doc.source.has_filename()) {
        return keep(std::string(pick("Il percorso di partenza non è valido: lo lascio qui.",
                                     "The source path isn't valid: I'm leaving it here.")));
    }
    // The original's own bytes where it can; its text where that is all it has.
    const std::string wanted = doc.source.filename().native();
    TakenNames taken = existing_names(parent);
    // This free name serves only to derive the temporary one. The final name is settled by
    // link_into_place, which gets the wanted name and the taken names again.
    const std::string candidate = unique_name_in(wanted, taken);
    const fs::path temporary = temporary_path(parent, candidate);
    auto copy = copy_verified(doc.tidied, temporary);
    if (!copy) {
        KeepReason r = keep(fill(pick("Non sono riuscita a rimetterlo al suo posto ({}): lo lascio qui.",
                                      "I couldn't put it back where it was ({}): I'm leaving it here."),
                                 {copy.error().message}));
        r.retry = is_in_use(copy.error().code);
        return r;
    }
    // The tidied file matched when it was checked, but this copy read it a second time: another
    // hash means it changed in between, and the copy is thrown away.
    if (copy->sha256 != doc.sha256) {
        ::unlink(temporary.c_str());
        return keep(std::string(pick("È cambiato mentre lo rimettevo a posto: lo lascio qui.",
                                     "It changed while I was putting it back: I'm leaving it here.")));
    }
    auto placed = link_into_place(temporary, parent, wanted, taken);
    if (!placed) return keep(put_back_failed_text(temporary, placed.error().message));
    const std::string final_name = *placed;
    // The placed file is read back under its final name before the tidied one is touched. If it
    // can't be confirmed both stay, and the document is not listed as leaving.
    const auto check = file_matches(parent / final_name, doc.size, copy->sha256);
    if (!check || !*check) {
        return keep(fill(pick("L'ho rimesso come {}, ma non risulta identico: tengo anche questo.",
                              "I put it back as {}, but it doesn't match: I'm keeping this one too."),
                         {utf8_lossy(final_name)}));
    }
    // Last step, once the original is known to be back. If it fails, two files remain and the
    // document counts as kept, not as restored.
    auto discarded = discard_copy(doc.tidied, mode == CopyRemoval::Delete, &tidied_identity);
    if (!discarded) return keep(back_in_place_text(utf8_lossy(final_name), discarded.error().text));
    out.restored.push_back(utf8_lossy(final_name));
    if (final_name != wanted) out.renamed.emplace_back(utf8_lossy(wanted), utf8_lossy(final_name));
    out.leaving.push_back(doc.id);
    return std::nullopt;
}

}  // namespace

DriveTable current_drive_table() { return {platform::mount_points(), platform::fstab_mount_points()}; }

// Finds the deepest candidate above the folder. With "/mnt/data" and "/mnt/data/photos" listed,
// "/mnt/data/photos/2020" gives the second, 3 levels deep against 2. A relative folder has no
// answer.
std::optional<fs::path> drive_place(const fs::path& folder, const std::vector<fs::path>& listed) {
    if (!folder.is_absolute()) return std::nullopt;
    const fs::path normal = folder.lexically_normal();
    std::vector<std::string> segments;
    for (const auto& part : normal.relative_path()) {
        if (!part.empty()) segments.push_back(part.native());
    }
    std::optional<fs::path> place;
    std::size_t depth = 0;
    if (segments.size() >= 2) {
        const fs::path usual = template_probe_root(segments);
        const std::size_t levels = levels_of(usual);
        // The usual place counts only from two levels down. Its depth then becomes the mark a
        // listed point must exceed, so on a tie the usual place stays.
        if (levels > 1) place = usual, depth = levels;
    }
    for (const auto& point : listed) {
        const fs::path p = point.lexically_normal();
        const std::size_t levels = levels_of(p);
        // The root file system holds every folder: it tells nothing.
        if (levels == 0 || levels <= depth || levels > segments.size()) continue;
        // Compares whole path parts, so "/mnt/usb2" does not lie below "/mnt/usb". A folder equal
        // to the point gives "." and is accepted.
        const auto rel = normal.lexically_relative(p);
        if (rel.empty() || *rel.begin() == "..") continue;
        place = p, depth = levels;
    }
    return place;
}

// Example with "/mnt/usb" listed and "/mnt/usb/docs" missing: with the drive mounted the folder
// was deleted, so false; with nothing mounted and "/mnt/usb" empty or gone, true; with nothing
// mounted but files in "/mnt/usb", false.
bool folder_unreachable(const fs::path& folder, const DriveTable& drives) {
    struct stat st {};
    const bool exists = ::lstat(folder.c_str(), &st) == 0;
    if (!exists) {
        const int err = errno;
        // These errors say the path could not be examined, not that it is missing. Of the others
        // only ENOENT leaves the question open for the drive test below; the rest answer no.
        if (err == EIO || err == ENOTCONN || err == ESTALE || err == EACCES) return true;
        if (err != ENOENT) return false;
    }
    // Deleted, unless the drive that held it is missing.
    const auto place = drive_place(folder, drives.listed);
    // No drive is known to hold the folder, so a missing one was simply deleted.
    if (!place) return false;
    // Only the drive's own place outlives the drive.
    if (exists && *place != folder.lexically_normal()) return false;
    struct stat place_st {};
    if (::stat(place->c_str(), &place_st) != 0) return true;  // gone with the drive
    // A drive mounted there now: the folder itself went.
    if (drives.mounted.contains(place->native())) return false;
    // Nothing mounted on the drive's place: unplugged when the place is left
    // empty, as a mount folder is without its drive.
    std::error_code ec;
    // A place that can't be listed answers false, like one that holds something.
    return S_ISDIR(place_st.st_mode) && fs::is_empty(*place, ec) && !ec;
}

// Doubt answers true because the callers discard a tidied file only when told the two differ: a
// wrong "same" keeps a file too many, a wrong "different" could lose the only one.
bool same_file(const fs::path& a, const fs::path& b) {
    // Given a null buffer, realpath allocates the result with malloc, hence std::free as the
    // deleter.
    std::unique_ptr<char, decltype(&std::free)> ra(::realpath(a.c_str(), nullptr), &std::free);
    std::unique_ptr<char, decltype(&std::free)> rb(::realpath(b.c_str(), nullptr), &std::free);
    if (!ra || !rb) return true;
    if (std::string_view(ra.get()) == std::string_view(rb.get())) return true;
    struct stat sa {}, sb {};
    if (::stat(ra.get(), &sa) != 0 || ::stat(rb.get(), &sb) != 0) return true;
    // Two hard links resolve to different paths yet share device and inode: they are one file.
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

std::optional<KeepReason> check_moved_file(const UndoDocument& doc, platform::FileIdentity& identity,
                                           const DriveTable& drives) {
    // Three results to tell apart: a match lets the undo go on, a mismatch means the content
    // changed, an error means it could not be read.
    const auto match = file_matches(doc.tidied, doc.size, doc.sha256, &identity);
    if (match && *match) return std::nullopt;
    if (match) {
        return keep(std::string(pick("L'hai modificata dopo il riordino: la lascio.",
                                     "You changed it after the tidy-up: I'm leaving it.")));
    }
    const auto& e = match.error();
    if (is_not_found(e.code)) {
        const fs::path folder = doc.tidied.parent_path();
        // Asked before calling the file gone: behind an unplugged drive it may still exist, so the
        // reason asks for a retry and the document is not dropped.
        if (!folder.empty() && folder_unreachable(folder, drives)) {
            return KeepReason{fill(pick("Non raggiungo la cartella {}: se è su un'unità scollegata, ricollegala e riprova.",
                                        "I can't reach the folder {}: if it's on a disconnected drive, reconnect it and try again."),
                                   {path_text(folder)}),
                              true, false};
        }
        // The gone flag makes restore_files_task list the document as leaving, although it is
        // reported among the kept ones.
        return KeepReason{std::string(pick("Non la trovo più: forse l'hai spostata o rinominata.",
                                           "I can't find it anymore: maybe you moved or renamed it.")),
                          false, true};
    }
    if (is_in_use(e.code)) {
        return KeepReason{fill(pick("Non riesco a leggerla: {}.", "I can't read it: {}."), {recycle_error_text(e)}), true,
                          false};
    }
    return keep(fill(pick("Non riesco a leggerla ({}): la lascio.", "I can't read it ({}): I'm leaving it."), {e.message}));
}

std::optional<KeepReason> check_copied_file(const UndoDocument& doc, const DriveTable& drives) {
    const auto match = original_matches(doc);
    if (match && *match) {
        // Equal content is not enough: when both paths lead to one file, discarding the "copy"
        // would take the original with it.
        if (!same_file(doc.source, doc.tidied)) return std::nullopt;
        return keep(std::string(pick("L'originale e la copia sono lo stesso file: la lascio.",
                                     "The original and the copy are the same file: I'm leaving it.")));
    }
    if (match) {
        return keep(std::string(pick("L'originale è cambiato dopo il riordino: tengo la copia.",
                                     "The original changed after the tidy-up: I'm keeping the copy.")));
    }
    const auto& e = match.error();
    if (is_not_found(e.code)) {
        const fs::path folder = doc.source.parent_path();
        if (!folder.empty() && folder_unreachable(folder, drives)) {
            return KeepReason{
                fill(pick("Non raggiungo la cartella dell'originale ({}): se è su un'unità scollegata, ricollegala e riprova.",
                          "I can't reach the original's folder ({}): if it's on a disconnected drive, reconnect it and try again."),
                     {path_text(folder)}),
                true, false};
        }
        return keep(std::string(pick("L'originale non c'è più: tengo la copia.", "The original is gone: I'm keeping the copy.")));
    }
    if (is_in_use(e.code)) {
        return KeepReason{fill(pick("Non riesco a controllare l'originale: {}.", "I can't check the original: {}."),
                               {recycle_error_text(e)}),
                          true, false};
    }
    return keep(fill(pick("Non riesco a controllare l'originale ({}): tengo la copia.",
                          "I can't check the original ({}): I'm keeping the copy."),
                     {e.message}));
}

// No document stops the others: each ends as removed, restored or kept with a reason, and the loop
// goes on.
RestoreOutcome restore_files_task(const fs::path& folder, const std::vector<UndoDocument>& documents,
                                  std::uint32_t created_dir, bool is_move, CopyRemoval mode,
                                  const DriveTable& drives) {
    RestoreOutcome out;
    for (const auto& doc : documents) {
        const std::string name = name_of(doc.tidied);
        // Turns a reason's flags into the outcome. A single document asking for a retry marks the
        // whole outcome, and nothing clears that mark again.
        auto kept = [&](const KeepReason& r) {
            out.kept.push_back({name, r.text});
            if (r.gone) out.leaving.push_back(doc.id);
            if (r.retry) out.retry = true;
        };
        platform::FileIdentity identity;
        if (auto r = check_moved_file(doc, identity, drives)) {
            kept(*r);
            continue;
        }
        // For a move, a reason returned here usually means only that the original must be put
        // back; its text and flags are then dropped in favour of put_back's own.
        auto copied_check = check_copied_file(doc, drives);
        if (!copied_check) {
            // The original stands, so a move is treated like a copy: the tidied file is only
            // discarded, and counts as removed, not restored.
            if (auto r = discard_tidied_copy(doc.tidied, mode, identity)) {
                kept(*r);
                continue;
            }
            out.removed.push_back(name);
            out.leaving.push_back(doc.id);
            continue;
        }
        // A copy without its proven original may be the last good one, so it stays.
        if (!is_move) {
            kept(*copied_check);
            continue;
        }
        struct stat st {};
        // The lstat must come first: a moved file's source is normally missing, and same_file
        // answers true for a path it can't resolve, so without it such a file would be kept
        // instead of put back.
        if (::lstat(doc.source.c_str(), &st) == 0 && same_file(doc.source, doc.tidied)) {
            kept(*copied_check);
            continue;
        }
        if (auto r = put_back(doc, identity, mode, out)) kept(*r);
    }
    // Comes after the loop, since the folders hold the tidied files until then.
    remove_empty_folders(folder, created_dir);
    return out;
}

}  // namespace norvik::organizer
