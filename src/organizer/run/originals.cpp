#include "organizer/run/originals.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <system_error>
#include <thread>

#include "core/language.h"
#include "core/text_util.h"
#include "organizer/run/verified_copy.h"
#include "platform/file_placing.h"
#include "platform/trash.h"

namespace norvik::organizer {
namespace {

std::string left_there(const std::string& reason) {
    return fill(pick("Copiato, ma l'originale è ancora lì ({}).", "Copied, but the original is still there ({})."),
                {reason});
}

std::string changed_text() { return std::string(pick("è cambiato durante la copia", "it changed during the copy")); }

// Files read again at once: each copy and each original is a read of its
// own, and the copies come from the disk, where reads side by side finish
// sooner than one after the other.
constexpr std::size_t kReadingThreads = 4;

// What reading a copy and its original again found.
struct ReadAgain {
    // A dropped link was copied from the file it points to: no original to
    // read or delete.
    bool link = false;
    std::expected<bool, IoError> copy = false;
    std::expected<bool, IoError> original = false;
    platform::FileIdentity identity;  // the original's, while it was read
};

// A copy read back from the disk while it was made, every byte equal to its
// source's, and not written since: reading it again would find the same.
bool read_back_already(const CopiedFile& file, const std::filesystem::path& destination) {
    if (!file.read_back_as) return false;
    const auto now = platform::identity_at(destination / file.name);
    return now && *now == *file.read_back_as;
}

// The original of a copy read back while it was made, which read the
// original too and found it equal to the copy: unchanged since (its identity
// then is `identity`), it still matches. Any change, even of its times alone,
// sends it to be read again.
bool original_unchanged(const CopiedFile& file, platform::FileIdentity* identity) {
    if (!file.read_back_as) return false;
    const auto now = platform::identity_at(file.source);
    if (!now || *now != file.source_identity) return false;
    *identity = *now;
    return true;
}

std::vector<ReadAgain> read_again(const std::vector<CopiedFile>& files, const std::filesystem::path& destination) {
    std::vector<ReadAgain> found(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        std::error_code ec;
        found[i].link = std::filesystem::is_symlink(std::filesystem::symlink_status(files[i].source, ec));
    }
    // Read 2i is the copy of file i, read 2i + 1 its original.
    std::atomic<std::size_t> next{0};
    const auto read_some = [&] {
        for (std::size_t r = next++; r < 2 * files.size(); r = next++) {
            const CopiedFile& file = files[r / 2];
            ReadAgain& f = found[r / 2];
            if (r % 2 == 0) {
                if (read_back_already(file, destination)) {
                    f.copy = true;
                } else {
                    f.copy = file_matches(destination / file.name, file.size, file.sha256);
                }
            } else if (!f.link) {
                if (original_unchanged(file, &f.identity)) {
                    f.original = true;
                } else {
                    f.original = file_matches(file.source, file.size, file.sha256, &f.identity);
                }
            }
        }
    };
    std::vector<std::jthread> helpers;
    for (std::size_t t = 1; t < std::min(kReadingThreads, 2 * files.size()); ++t) {
        try {
            helpers.emplace_back(read_some);
        } catch (const std::system_error&) {
            break;  // no thread to be had: fewer reads overlap
        }
    }
    read_some();
    return found;
}

// The reason an original stays, or none when it was deleted.
std::optional<std::string> remove_one(const CopiedFile& file, const ReadAgain& found) {
    if (!found.copy) {
        return fill(pick("copia non rileggibile: {}", "the copy can't be read back: {}"), {found.copy.error().message});
    }
    if (!*found.copy) return std::string(pick("la copia non risulta identica", "the copy doesn't match"));
    // Deleting the link would not move the file it points to, and deleting
    // that file would break the link: both stay, and the reason says why.
    if (found.link) {
        return std::string(pick("è un collegamento: l'ho lasciato al suo posto", "it's a link: I left it in place"));
    }
    if (!found.original) {
        return fill(pick("originale non rileggibile: {}", "the original can't be read back: {}"),
                    {found.original.error().message});
    }
    if (!*found.original) return changed_text();
    auto removed = platform::remove_if_unchanged(file.source, found.identity);
    if (!removed) {
        if (removed.error() == platform::changed_since_check_error()) return changed_text();
        return recycle_error_text(IoError::from(removed.error()));
    }
    return std::nullopt;
}

}  // namespace

std::string_view trash_name() { return pick("Cestino", "Trash"); }

std::vector<FileProblem> originals_left_problems(const std::vector<CopiedFile>& files, const std::string& reason) {
    std::vector<FileProblem> out;
    for (const auto& f : files) out.push_back({f.name, left_there(reason)});
    return out;
}

std::vector<FileProblem> remove_originals_task(const std::vector<CopiedFile>& files,
                                               const std::filesystem::path& destination) {
    const auto found = read_again(files, destination);
    std::vector<FileProblem> out;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (auto reason = remove_one(files[i], found[i])) out.push_back({files[i].name, left_there(*reason)});
    }
    return out;
}

std::string recycle_error_text(const IoError& error) {
    const auto& code = error.code;
    if (is_in_use(code)) {
        return std::string(pick("il file è aperto in un'altra app: chiudila e riprova",
                                "the file is open in another app: close it and try again"));
    }
    if (code == std::errc::permission_denied || code == std::errc::operation_not_permitted) {
        return std::string(pick("mancano i permessi", "permissions are missing"));
    }
    if (code == std::errc::filename_too_long) return "percorso troppo lungo per il Cestino";
    if (code == std::errc::not_supported) {
        return (current_language() == Language::en) ? fill("the {} isn't available", {std::string(trash_name())})
                                     : std::string("il Cestino non è disponibile");
    }
    return fill(pick("errore del sistema: {}", "system error: {}"), {error.message});
}

std::expected<void, DiscardFailure> discard_copy(const std::filesystem::path& path, bool delete_it,
                                                 const platform::FileIdentity* identity) {
    const std::string verb = delete_it ? std::string(pick("toglierla", "remove it"))
                                       : ((current_language() == Language::en) ? fill("move it to the {}", {std::string(trash_name())})
                                                                : std::string("metterla nel Cestino"));
    auto failure = [&](const IoError& e) {
        return std::unexpected(DiscardFailure{
            fill(pick("non sono riuscita a {} ({})", "I couldn't {} ({})"), {verb, recycle_error_text(e)}),
            is_in_use(e.code)});
    };
    if (identity) {
        const auto now = platform::identity_at(path);
        if (!now) return failure(IoError::from(now.error()));
        if (*now != *identity) return failure(IoError::from(platform::changed_since_check_error()));
    }
    if (delete_it) {
        if (::unlink(path.c_str()) != 0) return failure(IoError::from_errno(errno));
        return {};
    }
    if (auto trashed = platform::move_to_trash(path); !trashed) return failure(trashed.error());
    return {};
}

std::string back_in_place_text(const std::string& name, const std::string& reason) {
    return fill(pick("È di nuovo al suo posto come {}, ma questa copia resta: {}.",
                     "It's back in place as {}, but this copy stays: {}."),
                {name, reason});
}

}  // namespace norvik::organizer
