/*
 * Puts a failed download into Italian words and picks out the I/O failures that mean a file too
 * large or a full disk. The kind decides which fields are read: the byte counts for NoSpace, io
 * for Io, text for the network and server errors.
 */
#include "llm/download/download_error.h"

#include <cerrno>

#include <fmt/format.h>

namespace norvik {

std::string DownloadError::message() const {
    switch (kind) {
        case Kind::NoSpace: return fmt::format("spazio su disco insufficiente: servono {} byte, liberi {}", needed, free);
        case Kind::Network: return "errore di rete: " + text;
        case Kind::NoConnection: return "nessuna connessione: " + text;
        case Kind::BadResponse: return "risposta del server non utilizzabile: " + text;
        case Kind::Sha256Mismatch: return "SHA-256 non corrispondente";
        case Kind::Io: return "errore di I/O: " + io.message;
    }
    return {};
}

bool DownloadError::file_too_large() const {
    return kind == Kind::Io && io.code == std::errc::file_too_large;
}

// False for Kind::NoSpace, which has its own message with the bytes needed and free: only an I/O
// error is looked at here.
bool DownloadError::disk_full() const {
    return kind == Kind::Io && (io.code == std::errc::no_space_on_device ||
                                io.code.default_error_condition() == std::error_condition(EDQUOT, std::generic_category()));
}

}  // namespace norvik
