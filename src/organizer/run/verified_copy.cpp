#include "organizer/run/verified_copy.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "core/language.h"
#include "core/sha256.h"
#include "core/temporary_name.h"
#include "core/text_util.h"
#include "organizer/destinations/run_places.h"
#include "organizer/loggers.h"
#include "organizer/naming/proposed_names.h"
#include "organizer/naming/safe_names.h"
#include "platform/regular_file.h"

namespace norvik::organizer {
namespace {

constexpr int kMaxAttempts = 1000;

// A read buffer for a file of `size` bytes: no larger than the file needs,
// and left unfilled, since every byte used is read into it first. Small
// documents come by the thousand, and a cleared full-size buffer for each
// cost more than reading them.
struct ReadBuffer {
    explicit ReadBuffer(std::uint64_t size)
        : size(static_cast<std::size_t>(std::min<std::uint64_t>(size + 1, kCopyBuffer))),
          data(std::make_unique_for_overwrite<char[]>(this->size)) {}
    std::size_t size;
    std::unique_ptr<char[]> data;
};

// The digest of an open file, read to its end.
std::expected<std::string, IoError> hash_open(platform::RegularFile& file, std::uint64_t& bytes) {
    Sha256 hash;
    ReadBuffer buffer(file.size());
    bytes = 0;
    for (;;) {
        const auto got = file.read(buffer.data.get(), buffer.size);
        if (!got) return std::unexpected(IoError::from(got.error()));
        if (*got == 0) break;
        hash.update(buffer.data.get(), *got);
        bytes += *got;
    }
    return hash.hex_digest();
}

}  // namespace

std::filesystem::path temporary_path(const std::filesystem::path& folder, std::string_view name) {
    return folder / temporary_name(name, ".", kTempSuffix);
}

std::string fit_name(std::string_view name, std::size_t limit) {
    if (name.size() <= limit) return std::string(name);
    const SplitName split = split_extension(name);
    if (!split.extension || split.extension->size() + 2 > limit / 2) {
        return std::string(take_bytes(name, limit));
    }
    const std::size_t room = limit - split.extension->size() - 1;
    return std::string(take_bytes(split.stem, room)) + "." + std::string(*split.extension);
}

IoError changed_during_copy() {
    return IoError::with_text(std::errc::io_error, "il file è cambiato durante la copia");
}

bool is_disk_full(const std::error_code& code) {
    return code == std::errc::no_space_on_device || code.value() == EDQUOT;
}

bool is_in_use(const std::error_code& code) {
    return code == std::errc::device_or_resource_busy || code == std::errc::text_file_busy;
}

std::expected<FinishedCopy, IoError> copy_verified(const std::filesystem::path& source,
                                                   const std::filesystem::path& temporary) {
    auto copy = copy_unflushed(source, temporary);
    if (!copy) return copy;
    if (auto synced = copy->file.sync(); !synced) {
        ::unlink(temporary.c_str());
        return std::unexpected(IoError::from(synced.error()));
    }
    return copy;
}

std::expected<FinishedCopy, IoError> copy_unflushed(const std::filesystem::path& source,
                                                    const std::filesystem::path& temporary) {
    auto in = platform::open_regular_file(source);
    if (!in) return std::unexpected(IoError::from(in.error()));
    const std::uint64_t expected = in->size();
    // A leftover of an interrupted copy; one still held by a writer stays,
    // and the creation below then fails.
    if (auto removed = platform::remove_unheld_file(temporary);
        !removed && removed.error() != std::errc::no_such_file_or_directory) {
        return std::unexpected(IoError::from(removed.error()));
    }
    auto out = platform::create_new_file(temporary);
    if (!out) return std::unexpected(IoError::from(out.error()));
    // From here a failure removes the partial copy it made.
    struct Partial {
        const std::filesystem::path& path;
        bool keep = false;
        ~Partial() {
            if (!keep) ::unlink(path.c_str());
        }
    } partial{temporary};
    Sha256 hash;
    ReadBuffer buffer(expected);
    std::uint64_t count = 0;
    for (;;) {
        const auto got = in->read(buffer.data.get(), buffer.size);
        if (!got) return std::unexpected(IoError::from(got.error()));
        if (*got == 0) break;
        hash.update(buffer.data.get(), *got);
        if (auto put = out->write_all(buffer.data.get(), *got); !put) {
            return std::unexpected(IoError::from(put.error()));
        }
        count += *got;
    }
    if (count != expected) return std::unexpected(changed_during_copy());
    if (auto st = platform::identity_of(in->fd()); st && st->size != expected) {
        return std::unexpected(changed_during_copy());
    }
    if (auto times = out->copy_times_from(in->fd()); !times) {
        organizer_log()->warn("date non copiate: {}", times.error().message());
    }
    std::string digest = hash.hex_digest();
    if (digest.empty()) return std::unexpected(IoError::with_text(std::errc::not_supported, "SHA-256 non disponibile"));
    partial.keep = true;
    return FinishedCopy{std::move(*out), std::move(digest), count};
}

std::expected<std::string, IoError> link_into_place(const std::filesystem::path& temporary,
                                                    const std::filesystem::path& folder, std::string_view name,
                                                    TakenNames& taken) {
    auto placed = place_unflushed(temporary, folder, name, taken);
    if (placed) {
        if (auto synced = platform::sync_folder(folder); !synced) {
            organizer_log()->warn("cartella {} non scritta sul disco: {}", path_text(folder), synced.error().message());
        }
    }
    return placed;
}

std::expected<std::string, IoError> place_unflushed(const std::filesystem::path& temporary,
                                                    const std::filesystem::path& folder, std::string_view name,
                                                    TakenNames& taken) {
    // Names made by the tidy-up are already short; a name put back by the
    // undo was a real file's name and is kept whole whenever it fits.
    const std::string wanted = fit_name(name, kMaxFileNameBytes);
    std::string candidate = unique_name_in(wanted, taken);
    for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
        taken.insert(name_key(candidate));
        const auto final_path = folder / candidate;
        auto linked = platform::link_new_name(temporary, final_path);
        bool placed = static_cast<bool>(linked);
        if (linked) {
            if (::unlink(temporary.c_str()) != 0) {
                organizer_log()->warn("temporaneo {} non rimosso: {}", path_text(temporary),
                                      std::error_code(errno, std::system_category()).message());
            }
        } else if (linked.error() != std::errc::file_exists) {
            // No hard links here (a FAT stick, some network shares): a rename
            // that refuses to replace, or this file fails.
            struct stat st {};
            if (::lstat(final_path.c_str(), &st) == 0) {
                candidate = unique_name_in(wanted, taken);
                continue;
            }
            auto renamed = platform::rename_new_name(temporary, final_path);
            if (!renamed && renamed.error() != std::errc::file_exists) {
                return std::unexpected(IoError::from(renamed.error()));
            }
            placed = static_cast<bool>(renamed);
        }
        if (placed) return candidate;
        candidate = unique_name_in(wanted, taken);
    }
    return std::unexpected(IoError::from(std::make_error_code(std::errc::file_exists)));
}

std::string copy_error_text(const IoError& error) {
    if (is_disk_full(error.code)) return std::string(pick("Il disco è pieno.", "The disk is full."));
    return fill(pick("Copia non riuscita: {}", "Copy failed: {}"), {error.message});
}

std::expected<bool, IoError> file_matches(const std::filesystem::path& path, std::uint64_t size,
                                          std::string_view sha256, platform::FileIdentity* identity) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return std::unexpected(IoError::from_errno(errno));
    if (S_ISLNK(st.st_mode) || !S_ISREG(st.st_mode)) return false;
    if (static_cast<std::uint64_t>(st.st_size) != size) return false;
    auto file = platform::open_regular_file(path);
    if (!file) return std::unexpected(IoError::from(file.error()));
    const auto before = platform::identity_of(file->fd());
    if (!before) return std::unexpected(IoError::from(before.error()));
    std::uint64_t bytes = 0;
    const auto digest = hash_open(*file, bytes);
    if (!digest) return std::unexpected(digest.error());
    const auto after = platform::identity_of(file->fd());
    // Changed while it was read: not the file that was checked.
    if (!after || *after != *before) return false;
    // The path must still name the file that was read.
    const auto at_path = platform::identity_at(path);
    if (!at_path || *at_path != *after) return false;
    if (bytes != size || *digest != sha256) return false;
    if (identity) *identity = *after;
    return true;
}

}  // namespace norvik::organizer
