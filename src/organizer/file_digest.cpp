/*
 * Hashes a regular file piece by piece, so memory use does not grow with its size, and turns open,
 * read and hash failures into an IoError.
 */
#include "organizer/file_digest.h"

#include <array>

#include "core/sha256.h"
#include "platform/regular_file.h"

namespace norvik::organizer {

std::expected<FileDigest, IoError> file_sha256(const std::filesystem::path& path) {
    auto file = platform::open_regular_file(path);
    if (!file) return std::unexpected(IoError::from(file.error()));
    Sha256 hash;
    std::array<char, 8192> buffer;
    FileDigest out;
    for (;;) {
        const auto got = file->read(buffer.data(), buffer.size());
        if (!got) return std::unexpected(IoError::from(got.error()));
        if (*got == 0) break;
        hash.update(buffer.data(), *got);
        // Counting the bytes read keeps the length in step with the digest, whatever size the file
        // system reports.
        out.bytes += *got;
    }
    out.sha256 = hash.hex_digest();
    // An empty digest means hashing failed, so it must not reach callers as a value.
    if (out.sha256.empty()) return std::unexpected(IoError::with_text(std::errc::not_supported, "SHA-256 non disponibile"));
    return out;
}

}  // namespace norvik::organizer
