#include "organizer/run/verified_copy.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <sys/stat.h>

#include <algorithm>
#include <optional>

#include "core/language.h"
#include "core/temporary_name.h"
#include "core/text_util.h"
#include "organizer/destinations/run_places.h"
#include "organizer/loggers.h"
#include "organizer/naming/proposed_names.h"
#include "organizer/naming/safe_names.h"
#include "organizer/run/behind_copy.h"
#include "organizer/run/hashing_pipe.h"
#include "platform/file_data.h"
#include "platform/regular_file.h"

namespace norvik::organizer {
namespace {

constexpr int kMaxAttempts = 1000;

// A large copy's data goes to the disk this many bytes at a time while the
// rest is still being copied: the disk works beside the copy instead of after
// it, and the final flush waits only for the last piece.
constexpr std::uint64_t kWriteBackStep = 8 * 1024 * 1024;

struct Copied {
    std::uint64_t count = 0;
    std::string sha256;      // empty when SHA-256 is not available
    bool read_back = false;  // every byte read back from the disk and found equal
};

// The size of the open file now.
std::expected<std::uint64_t, IoError> size_now(int fd) {
    const auto identity = platform::identity_of(fd);
    if (!identity) return std::unexpected(IoError::from(identity.error()));
    return identity->size;
}

// A large file copied by the kernel range of data by range of data (its
// holes stay holes), hashed behind the copy, its data sent to the disk as it
// goes and, when `read_back` asks, read back from the disk behind it.
// errc::not_supported where the kernel cannot copy between the two files:
// nothing was copied, and a copy through the program's buffers can start
// over.
std::expected<Copied, IoError> copy_in_kernel(const platform::RegularFile& in, platform::NewFile& out,
                                              ReadBack read_back) {
    HashBehind hash(in);
    std::optional<CheckBehind> check;
    if (read_back == ReadBack::while_copying) check.emplace(in, out);
    std::uint64_t at = 0;
    for (bool ended = false; !ended;) {
        const auto data = platform::data_after(in.fd(), at);
        if (!data) return std::unexpected(IoError::from(data.error()));
        if (!*data) break;
        for (std::uint64_t from = (*data)->begin; from < (*data)->end;) {
            const auto step = static_cast<std::size_t>(std::min<std::uint64_t>((*data)->end - from, kWriteBackStep));
            const auto copied = out.copy_in(in.fd(), from, step);
            if (!copied) return std::unexpected(IoError::from(copied.error()));
            // The source ended early: it shrank meanwhile, which the caller sees.
            if (*copied == 0) {
                ended = true;
                break;
            }
            out.start_write_back(from, *copied);
            hash.copied({from, from + *copied});
            if (check) check->copied({from, from + *copied});
            from += *copied;
            at = from;
        }
    }
    // Holes up to the end, which no data range reaches.
    const auto size = size_now(in.fd());
    if (!size) return std::unexpected(size.error());
    const std::uint64_t count = std::max(at, *size);
    if (auto sized = out.set_size(count); !sized) return std::unexpected(IoError::from(sized.error()));
    auto digest = hash.digest(count);
    if (!digest) return std::unexpected(IoError::from(digest.error()));
    const bool read = check && check->matched(count);
    return Copied{count, std::move(*digest), read};
}

// Reads the data of `in` to its end, range by range, each piece hashed and
// then given to `each` with its offset; its holes are hashed as the zeros
// they read as, never read. The length read, holes included.
template <class Each>
std::expected<std::uint64_t, IoError> read_hashed(const platform::RegularFile& in, HashingPipe& hash, Each&& each) {
    std::uint64_t at = 0;
    const auto hole_up_to = [&](std::uint64_t end) {
        while (at < end) {
            const auto buffer = hash.buffer();
            const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(end - at, buffer.size()));
            std::fill_n(buffer.data(), length, '\0');
            hash.hand_over(length);
            at += length;
        }
    };
    for (;;) {
        const auto data = platform::data_after(in.fd(), at);
        if (!data) return std::unexpected(IoError::from(data.error()));
        if (!*data) break;
        hole_up_to((*data)->begin);
        while (at < (*data)->end) {
            const auto buffer = hash.buffer();
            const auto length = static_cast<std::size_t>(std::min<std::uint64_t>((*data)->end - at, buffer.size()));
            const auto got = in.read_at(at, buffer.data(), length);
            if (!got) return std::unexpected(IoError::from(got.error()));
            // The file ended early: it shrank meanwhile, which the caller sees.
            if (*got == 0) return at;
            hash.hand_over(*got);
            if (auto done = each(buffer.first(*got), at); !done) return std::unexpected(std::move(done.error()));
            at += *got;
        }
    }
    const auto size = size_now(in.fd());
    if (!size) return std::unexpected(size.error());
    hole_up_to(*size);
    return at;
}

// The file read here piece by piece, each piece hashed and written out at its
// place; its holes stay holes.
std::expected<Copied, IoError> copy_through(const platform::RegularFile& in, platform::NewFile& out,
                                            std::uint64_t expected) {
    HashingPipe hash(expected);
    const bool large = expected >= kHashApartFrom;
    std::uint64_t sent_to_disk = 0;
    const auto count = read_hashed(in, hash, [&](std::span<const char> piece, std::uint64_t at)
                                                   -> std::expected<void, IoError> {
        if (auto put = out.write_all_at(at, piece.data(), piece.size()); !put) {
            return std::unexpected(IoError::from(put.error()));
        }
        if (large && at + piece.size() - sent_to_disk >= kWriteBackStep) {
            out.start_write_back(sent_to_disk, at + piece.size() - sent_to_disk);
            sent_to_disk = at + piece.size();
        }
        return {};
    });
    if (!count) return std::unexpected(count.error());
    if (auto sized = out.set_size(*count); !sized) return std::unexpected(IoError::from(sized.error()));
    if (large) out.start_write_back(sent_to_disk, 0);
    return Copied{*count, hash.digest()};
}

// The digest of an open file, read to its end.
std::expected<std::string, IoError> hash_open(const platform::RegularFile& file, std::uint64_t& bytes) {
    HashingPipe hash(file.size());
    const auto count = read_hashed(file, hash, [](std::span<const char>, std::uint64_t) {
        return std::expected<void, IoError>{};
    });
    if (!count) return std::unexpected(count.error());
    bytes = *count;
    return hash.digest();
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
    copy->file.drop_cached_pages();
    return copy;
}

std::expected<FinishedCopy, IoError> copy_unflushed(const std::filesystem::path& source,
                                                    const std::filesystem::path& temporary, ReadBack read_back) {
    auto in = platform::open_regular_file(source);
    if (!in) return std::unexpected(IoError::from(in.error()));
    const std::uint64_t expected = in->size();
    const auto before = platform::identity_of(in->fd());
    if (!before) return std::unexpected(IoError::from(before.error()));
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
    // Changed while it was copied (its size, content or times): the copy may
    // mix old bytes and new, or differ from what was hashed.
    const auto changed = [&] {
        const auto now = platform::identity_of(in->fd());
        return now && *now != *before;
    };
    std::expected<Copied, IoError> copied = std::unexpected(IoError::from(std::make_error_code(std::errc::not_supported)));
    if (expected >= kHashApartFrom) copied = copy_in_kernel(*in, *out, read_back);
    if (!copied && copied.error().code == std::errc::not_supported) {
        if (auto emptied = out->set_size(0); !emptied) return std::unexpected(IoError::from(emptied.error()));
        copied = copy_through(*in, *out, expected);
    }
    if (!copied) return std::unexpected(changed() ? changed_during_copy() : std::move(copied.error()));
    if (copied->count != expected || changed()) return std::unexpected(changed_during_copy());
    if (auto times = out->copy_times_from(in->fd()); !times) {
        organizer_log()->warn("date non copiate: {}", times.error().message());
    }
    if (copied->sha256.empty()) {
        return std::unexpected(IoError::with_text(std::errc::not_supported, "SHA-256 non disponibile"));
    }
    std::optional<platform::FileIdentity> read_back_as;
    if (copied->read_back) {
        if (auto identity = platform::identity_of(out->fd())) read_back_as = *identity;
    }
    partial.keep = true;
    return FinishedCopy{std::move(*out), std::move(copied->sha256), copied->count, *before, read_back_as};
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
