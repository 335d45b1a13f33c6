#pragma once
// Why a model file could not be put on disk. Messages are Italian, for logs.
#include <cstdint>
#include <string>

#include "core/io_error.h"

namespace norvik {

struct DownloadError {
    // Network: the connection failed or dropped, worth another try soon.
    // NoConnection: no server could be reached at all (its name did not
    // resolve, nothing answered the connection): the machine is offline.
    enum class Kind { NoSpace, Network, NoConnection, BadResponse, Sha256Mismatch, Io };

    Kind kind = Kind::Network;
    std::uint64_t needed = 0;  // NoSpace
    std::uint64_t free = 0;    // NoSpace
    std::string text;          // Network, NoConnection, BadResponse
    IoError io{};              // Io

    static DownloadError no_space(std::uint64_t needed, std::uint64_t free) {
        return {Kind::NoSpace, needed, free, {}, {}};
    }
    static DownloadError network(std::string t) { return {Kind::Network, 0, 0, std::move(t), {}}; }
    static DownloadError no_connection(std::string t) { return {Kind::NoConnection, 0, 0, std::move(t), {}}; }
    static DownloadError bad_response(std::string t) { return {Kind::BadResponse, 0, 0, std::move(t), {}}; }
    static DownloadError sha256_mismatch() { return {Kind::Sha256Mismatch, 0, 0, {}, {}}; }
    static DownloadError io_error(IoError e) { return {Kind::Io, 0, 0, {}, std::move(e)}; }

    std::string message() const;
    // The file system refused a file this large (FAT32 and the like).
    bool file_too_large() const;
    // The disk is full.
    bool disk_full() const;
};

}  // namespace norvik
