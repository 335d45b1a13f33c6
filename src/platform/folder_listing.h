#pragma once
// Reading a folder one entry at a time, without following links and without
// leaving its volume: what a search through the user's folders needs. Entries
// come in the order the system lists them; their details are read only when
// asked for.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

namespace norvik::platform {

struct FolderEntry {
    enum class Kind { File, Folder, Link, Other, Unknown };
    std::string name;  // as stored, not necessarily UTF-8
    Kind kind = Kind::Unknown;
};

struct EntryDetails {
    FolderEntry::Kind kind = FolderEntry::Kind::Other;
    std::uint64_t size = 0;
    std::optional<std::int64_t> modified;  // whole seconds since 1970 UTC
    std::uint64_t volume = 0;              // the volume the entry lies on
    bool hidden = false;                   // a leading dot here
    bool system = false;                   // no such mark here
    bool cloud_placeholder = false;        // content not stored on this computer; none here
};

class FolderListing {
public:
    // Opens a folder for reading. `follow_link` lets a link to a folder be opened
    // (the search roots); below them links are never followed.
    static std::expected<FolderListing, std::error_code> open(const std::filesystem::path& folder, bool follow_link);

    FolderListing(FolderListing&&) noexcept;
    FolderListing& operator=(FolderListing&&) noexcept;
    ~FolderListing();

    // The next entry ("." and ".." left out), none at the end; entries that fail to read are skipped.
    // The entry is the listing's own and stays valid until the next call: a walk
    // through many thousands of names copies only the few it keeps.
    const FolderEntry* next();

    // The details of one entry of this folder, the entry itself when it is a link.
    std::optional<EntryDetails> details(const std::string& name) const;

    // True when the folder holds an entry of exactly this name.
    bool contains(const std::string& name) const;

    // The volume of the folder itself.
    std::uint64_t volume() const { return volume_; }

private:
    struct Stream;
    explicit FolderListing(std::unique_ptr<Stream> stream, std::uint64_t volume);
    std::unique_ptr<Stream> stream_;
    std::uint64_t volume_ = 0;
};

}  // namespace norvik::platform
