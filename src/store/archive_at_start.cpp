#include "store/archive_at_start.h"

#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/log.h"
#include "core/text_util.h"
#include "platform/regular_file.h"

namespace norvik {
namespace fs = std::filesystem;

namespace {

constexpr int kMaxSetAside = 999;

bool is_engine_code(const StoreError& e, std::initializer_list<int> codes) {
    if (e.kind() != StoreError::Kind::sqlite) return false;
    for (int c : codes) {
        if (e.primary_code() == c) return true;
    }
    return false;
}

fs::path with_suffix(const fs::path& p, std::string_view suffix) {
    fs::path out = p;
    out += std::string(suffix);
    return out;
}

// Undoes the renames of a set-aside that could not finish, newest first.
void put_back(const std::vector<std::pair<fs::path, fs::path>>& moved) {
    for (auto it = moved.rbegin(); it != moved.rend(); ++it) {
        std::error_code ec;
        fs::rename(it->second, it->first, ec);
        if (ec) {
            log::get("norvik_lib::store")
                ->error("archivio: non riesco a rimettere {} al suo posto: {}", it->second.string(), ec.message());
        }
    }
}

ArchiveAtStart archive_off(const StoreError& error) {
    log::get("norvik_lib")->error("archivio non disponibile: {}", error.display());
    const BiText notice{
        "Il mio archivio non si apre: riordino lo stesso, ma storico, annulla, duplicati e scadenze sono spenti.",
        "My archive won't open: I'll still organize, but history, undo, duplicates and reminders are off."};
    return {nullptr, std::string(notice.pick())};
}

// The engine's own files beside the archive are replaced when they are not
// files: it would wait for good on a FIFO, and follow a link elsewhere.
void clear_engine_files(const fs::path& archive_file) {
    for (std::string_view suffix : {"-wal", "-shm", "-journal"}) {
        const fs::path companion = with_suffix(archive_file, suffix);
        auto cleared = platform::clear_own_file_name(companion);
        if (!cleared) {
            log::get("norvik_lib::store")->warn("{} non rimosso: {}", companion.string(), cleared.error().message());
        } else if (*cleared) {
            log::get("norvik_lib::store")->warn("{}", platform::replaced_file_note(companion, **cleared));
        }
    }
}

}  // namespace

std::expected<fs::path, StoreError> set_archive_aside(const fs::path& archive_file) {
    const std::string name = archive_file.has_filename() ? archive_file.filename().string() : "norvik.db";
    const fs::path folder = archive_file.has_filename() ? archive_file.parent_path() : archive_file;
    // A name whose status cannot be read counts as free, like one that is missing.
    const auto taken = [](const fs::path& p) {
        std::error_code ec;
        return fs::exists(fs::symlink_status(p, ec));
    };
    // A number is free only when the archive and both companions can take it:
    // a rename would silently replace a log set aside earlier.
    std::optional<fs::path> candidate;
    for (int n = 1; n <= kMaxSetAside && !candidate; ++n) {
        fs::path p = folder / fmt::format("{}.rovinato-{}", name, n);
        if (!taken(p) && !taken(with_suffix(p, "-wal")) && !taken(with_suffix(p, "-shm"))) candidate = std::move(p);
    }
    if (!candidate) return std::unexpected(StoreError::io("troppi archivi rovinati messi da parte"));

    std::vector<std::pair<fs::path, fs::path>> moved;
    std::error_code ec;
    fs::rename(archive_file, *candidate, ec);
    if (ec) return std::unexpected(StoreError::io(ec.message()));
    moved.emplace_back(archive_file, *candidate);
    // The log and shared-memory files go with it: a new archive must never
    // replay an old log. One that cannot follow brings everything back, so
    // the log stays beside the archive it belongs to.
    for (std::string_view suffix : {"-wal", "-shm"}) {
        const fs::path companion = with_suffix(archive_file, suffix);
        std::error_code status_ec;
        // Only a companion known to be missing is skipped.
        if (fs::symlink_status(companion, status_ec).type() == fs::file_type::not_found) continue;
        const fs::path target = with_suffix(*candidate, suffix);
        fs::rename(companion, target, ec);
        if (ec) {
            put_back(moved);
            return std::unexpected(StoreError::io(ec.message()));
        }
        moved.emplace_back(companion, target);
    }
    return *candidate;
}

std::string damaged_archive_notice(const fs::path& set_aside) {
    log::get("norvik_lib")->warn("archivio rovinato messo da parte in {}", set_aside.string());
    const std::string name = set_aside.has_filename() ? set_aside.filename().string() : set_aside.string();
    const BiText pattern{"Il mio archivio era rovinato: l'ho messo da parte ({}) e ne ho cominciato uno nuovo.",
                         "My archive was damaged: I set it aside ({}) and started a new one."};
    return fill(pattern.pick(), {name});
}

namespace {

// The archive's name is set aside and a new archive begins there.
ArchiveAtStart start_afresh(const fs::path& archive_file, std::optional<fs::path> portable_base) {
    auto aside = set_archive_aside(archive_file);
    if (!aside) return archive_off(aside.error());
    auto fresh = open_store(archive_file, std::move(portable_base));
    if (!fresh) return archive_off(fresh.error());
    return {std::move(*fresh), damaged_archive_notice(*aside)};
}

}  // namespace

ArchiveAtStart open_archive_at_start(const fs::path& archive_file, std::optional<fs::path> portable_base,
                                     ArchiveOpenRetry retry) {
    clear_engine_files(archive_file);
    // Anything but a file at the archive's name is no archive: it is set
    // aside as a damaged one is, so nothing of the user's is lost.
    if (const auto what = platform::non_file_at(archive_file)) {
        log::get("norvik_lib::store")
            ->error("archivio {} non è un file ({}): lo metto da parte e ne creo uno nuovo", archive_file.string(),
                    *what);
        return start_afresh(archive_file, std::move(portable_base));
    }
    for (int attempt = 0;; ++attempt) {
        auto opened = open_store(archive_file, portable_base);
        if (opened) return {std::move(*opened), std::nullopt};
        const auto& error = opened.error();
        if (is_engine_code(error, {SQLITE_BUSY, SQLITE_LOCKED}) && attempt < retry.retries) {
            std::this_thread::sleep_for(retry.pause);
            continue;
        }
        if (!is_engine_code(error, {SQLITE_CORRUPT, SQLITE_NOTADB})) return archive_off(error);

        log::get("norvik_lib::store")
            ->error("archivio rovinato ({}): lo metto da parte e ne creo uno nuovo", error.display());
        return start_afresh(archive_file, std::move(portable_base));
    }
}

}  // namespace norvik
