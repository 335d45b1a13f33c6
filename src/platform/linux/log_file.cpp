#include "platform/log_file.h"

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#include <spdlog/sinks/base_sink.h>

#include "platform/regular_file.h"

namespace norvik::platform {
namespace fs = std::filesystem;
namespace {

// "norvik.log" with the number n: "norvik.n.log"; n = 0 is the file itself.
fs::path numbered_log_name(const fs::path& file, std::size_t n) {
    if (n == 0) return file;
    return file.parent_path() / (file.stem().string() + "." + std::to_string(n) + file.extension().string());
}

class RotatingLogFile final : public spdlog::sinks::base_sink<std::mutex> {
public:
    RotatingLogFile(fs::path file, std::size_t max_bytes, std::size_t rotated, RegularFile opened,
                    LogRotationWatch watch)
        : file_(std::move(file)),
          max_bytes_(max_bytes),
          rotated_(rotated),
          size_(opened.size()),
          out_(std::move(opened)),
          watch_(std::move(watch)) {}

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        spdlog::memory_buf_t line;
        formatter_->format(msg, line);
        if (size_ > 0 && size_ + line.size() > max_bytes_) rotate();
        if (out_.fd() < 0) return;  // no file since a failed rotation: the line is lost
        std::string_view rest(line.data(), line.size());
        while (!rest.empty()) {
            const ssize_t n = ::write(out_.fd(), rest.data(), rest.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;  // a full disk loses lines, never the program
            rest.remove_prefix(static_cast<std::size_t>(n));
            size_ += static_cast<std::size_t>(n);
        }
    }

    // Every line was handed to the system as it came.
    void flush_() override {}

private:
    void rotate() {
        out_ = RegularFile();
        // Renames and removals act on the entries alone, never through a link.
        for (std::size_t n = rotated_; n > 0; --n) {
            const fs::path from = numbered_log_name(file_, n - 1);
            const fs::path to = numbered_log_name(file_, n);
            struct stat st {};
            if (::lstat(from.c_str(), &st) != 0) continue;
            (void)::unlink(to.c_str());
            if (::rename(from.c_str(), to.c_str()) != 0 && n == 1) {
                // The full file could not be set aside: lines go on into it,
                // and the next rotation tries again.
                reopen(open_own_file(file_, OwnFileMode::append));
                size_ = 0;
                return;
            }
        }
        if (watch_) watch_(file_);
        // The name stood free since the rename: the new file is made
        // exclusively, whatever was put there meanwhile.
        reopen(create_own_file(file_));
        size_ = 0;
    }

    void reopen(std::expected<OwnFile, std::error_code> opened) {
        if (!opened) return;
        const int flags = ::fcntl(opened->file.fd(), F_GETFL);
        if (flags >= 0) ::fcntl(opened->file.fd(), F_SETFL, flags | O_APPEND);
        out_ = std::move(opened->file);
    }

    const fs::path file_;
    const std::size_t max_bytes_;
    const std::size_t rotated_;
    std::size_t size_;
    RegularFile out_;
    LogRotationWatch watch_;
};

}  // namespace

std::expected<log::LogFileSink, std::string> open_watched_log_file(const fs::path& file, std::size_t max_bytes,
                                                                   std::size_t rotated, LogRotationWatch watch) {
    auto opened = open_own_file(file, OwnFileMode::append);
    if (!opened) return std::unexpected(file.string() + ": " + opened.error().message());
    std::optional<std::string> note;
    if (opened->replaced) note = replaced_file_note(file, *opened->replaced);
    auto sink = std::make_shared<RotatingLogFile>(file, max_bytes, rotated, std::move(opened->file), std::move(watch));
    return log::LogFileSink{std::move(sink), std::move(note)};
}

std::expected<log::LogFileSink, std::string> open_log_file(const fs::path& file, std::size_t max_bytes,
                                                           std::size_t rotated) {
    return open_watched_log_file(file, max_bytes, rotated, {});
}

}  // namespace norvik::platform
