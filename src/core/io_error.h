#pragma once
// An operating-system I/O failure: its code, for decisions (disk full, file
// too large), and a message for logs and user texts.
#include <cerrno>
#include <string>
#include <system_error>

namespace norvik {

struct IoError {
    std::error_code code;
    std::string message;

    static IoError from_errno(int err) {
        const std::error_code ec(err, std::generic_category());
        return {ec, ec.message()};
    }
    static IoError from(const std::error_code& ec) { return {ec, ec.message()}; }
    // A failure whose text says more than the code (paths, context).
    static IoError with_text(std::errc kind, std::string text) { return {std::make_error_code(kind), std::move(text)}; }
};

}  // namespace norvik
