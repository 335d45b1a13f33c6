/*
 * Verifies that a file still holds the bytes recorded for it, then deletes it or hands it to the
 * caller's trash function. The order matters: open, note the identity, hash, compare, look at the
 * identity again, and only then act. Every failure returns before the next step, with a sentence
 * for the user.
 */
#include "pdftools/discard.h"

#include "core/language.h"
#include "core/log.h"
#include "core/sha256.h"
#include "core/text_util.h"
#include "platform/file_identity.h"
#include "platform/regular_file.h"

namespace norvik::pdftools {
namespace {

constexpr BiText kGone{"Il PDF non c'è più: è già stato spostato o eliminato.",
                       "The PDF is gone: it was already moved or deleted."};
constexpr BiText kCannotCheck{"Impossibile verificarlo ({}): resta dov'è.", "Couldn't check it ({}): it stays where it is."};
constexpr BiText kChanged{"Il PDF è stato modificato dopo la creazione: resta dov'è.",
                          "The PDF was changed after it was created: it stays where it is."};
constexpr BiText kCannotDelete{"Impossibile eliminarlo ({}): resta dov'è.",
                               "Couldn't delete it ({}): it stays where it is."};
constexpr BiText kCannotTrash{"Impossibile spostarlo nel Cestino: resta dov'è.",
                              "Couldn't move it to the Trash: it stays where it is."};

constexpr std::size_t kDiscardChunk = 8192;

struct Hashed {
    std::string sha256;
    std::uint64_t bytes = 0;
};

// out.bytes is both the next offset and the running size. A file of 20000 bytes may come as 8192,
// 8192 and 3616, and a read of 0 then ends the loop.
std::expected<Hashed, std::error_code> hash_open_file(const platform::RegularFile& file) {
    Sha256 hash;
    char buffer[kDiscardChunk];
    Hashed out;
    for (;;) {
        const auto got = file.read_at(out.bytes, buffer, sizeof buffer);
        if (!got) return std::unexpected(got.error());
        if (*got == 0) break;
        hash.update(buffer, *got);
        out.bytes += *got;
    }
    out.sha256 = hash.hex_digest();
    return out;
}

bool is_not_found(const std::error_code& ec) { return ec == std::errc::no_such_file_or_directory; }

}  // namespace

std::expected<void, std::string> discard_created_pdf(const CreatedPdf& pdf, bool delete_in_place,
                                                     const TrashFile& trash) {
    auto file = platform::open_regular_file(pdf.path);
    if (!file) {
        if (is_not_found(file.error())) return std::unexpected(std::string(kGone.pick()));
        return std::unexpected(fill(kCannotCheck.pick(), {file.error().message()}));
    }
    // Taken before hashing, so that a change made during the read shows up in the comparison
    // afterwards.
    const auto before = platform::identity_of(file->fd());
    if (!before) return std::unexpected(fill(kCannotCheck.pick(), {before.error().message()}));
    const auto hashed = hash_open_file(*file);
    if (!hashed) return std::unexpected(fill(kCannotCheck.pick(), {hashed.error().message()}));
    if (hashed->sha256 != pdf.sha256 || hashed->bytes != pdf.size) {
        return std::unexpected(std::string(kChanged.pick()));
    }
    // The entry at the path must still be the file just checked: nothing
    // replaced, rewrote or linked over it while it was read.
    const auto after = platform::identity_of(file->fd());
    const auto at_path = platform::identity_at(pdf.path);
    // A vanished entry gets its own message; other failures to look at it fall through and count
    // as changed, which leaves the file in place.
    if (!at_path && is_not_found(at_path.error())) return std::unexpected(std::string(kGone.pick()));
    if (!after || !at_path || *after != *before || *at_path != *before) {
        return std::unexpected(std::string(kChanged.pick()));
    }
    if (delete_in_place) {
        std::error_code ec;
        // remove() answers false without an error when nothing was there, so an error code is
        // filled in to give the message a cause.
        if (!std::filesystem::remove(pdf.path, ec) || ec) {
            if (!ec) ec = std::make_error_code(std::errc::no_such_file_or_directory);
            return std::unexpected(fill(kCannotDelete.pick(), {ec.message()}));
        }
        return {};
    }
    // The system's text goes to the log with the path, while the user gets a fixed sentence.
    if (auto moved = trash(pdf.path); !moved) {
        log::get("norvik_lib::pdftools")->warn("cestino di {}: {}", pdf.path.string(), moved.error());
        return std::unexpected(std::string(kCannotTrash.pick()));
    }
    return {};
}

}  // namespace norvik::pdftools
