#pragma once
// Why a model file could not be put on disk. Messages are Italian, for logs.
#include <cstdint>
#include <string>

#include "core/io_error.h"

namespace norvik {

struct DownloadError {
    enum class Kind { NoSpace, Network, BadResponse, Sha256Mismatch, Io };

    Kind kind = Kind::Network;
    std::uint64_t needed = 0;  // NoSpace
    std::uint64_t free = 0;    // NoSpace
    std::string text;          // Network, BadResponse
    IoError io{};              // Io

    static DownloadError no_space(std::uint64_t needed, std::uint64_t free) {
        return {Kind::NoSpace, needed, free, {}, {}};
    }
    static DownloadError network(std::string t) { return {Kind::Network, 0, 0, std::move(t), {}}; }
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
