/*
 * Brings a model file to disk so that an interrupted download can go on later. download_model runs
 * each blocking step through the runtime: it finds how many bytes of the partial file can be
 * trusted, checks free space, fetches the rest, verifies length and SHA-256, and renames the
 * partial to its final name. Transfer does the HTTP part with libcurl, where callbacks judge the
 * headers, write and hash the body and notice a cancel. The trusted count lives in a marker file
 * beside the partial, and it is what a later attempt resumes from.
 */
#include "llm/download/model_transfer.h"

#include "llm/download/disk_checkpoint.h"
#include "llm/download/sha256.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <vector>

#include <fmt/format.h>

#include "core/ascii_text.h"
#include "core/temporary_name.h"
#include "llm/http_status.h"
#include "llm/local_http.h"
#include "llm/loggers.h"
#include "llm/model_files.h"
#include "platform/durable_file.h"
#include "platform/regular_file.h"

namespace norvik {
namespace fs = std::filesystem;

namespace {

// Redirects followed after the first request, so one attempt makes at most eleven requests.
constexpr int kMaxRedirects = 10;
constexpr std::size_t kHashBlock = 1 << 20;
constexpr long kReceiveBuffer = 1 << 20;

// Nothing could be reached: the name (of the server or of the proxy) did
// not resolve, or nobody took the connection. A transfer that got that far
// never received a byte of this attempt.
bool unreachable(CURLcode code) {
    return code == CURLE_COULDNT_RESOLVE_HOST || code == CURLE_COULDNT_RESOLVE_PROXY || code == CURLE_COULDNT_CONNECT;
}

std::string status_failure_text(long status) { return "il server ha risposto " + http_status_text(status); }

// The kind decides whether the download task tries again: 503 becomes Network and is retried, 404
// becomes BadResponse and is final. A 206 arrives here when its range did not fit; the partial has
// been discarded by then, so the retry asks for the whole file.
DownloadError status_error(long status) {
    const bool retry = (status >= 500 && status <= 599) || status == 206 || status == 408 || status == 429;
    return retry ? DownloadError::network(status_failure_text(status))
                 : DownloadError::bad_response(status_failure_text(status));
}

// One GET, possibly one hop of several, writing the body into the partial
// file once the answer's headers say it continues or replaces it.
class Transfer {
public:
    // Model, progress and tuning are kept as references and cancel as a pointer, so they must
    // outlive the object. cancel may be null, which means the transfer cannot be cancelled.
    Transfer(const ModelConfig& model, fs::path partial, std::uint64_t offset, const DownloadProgressFn& progress,
             const std::atomic<bool>* cancel, const TransferTuning& tuning)
        : model_(model), partial_(std::move(partial)), marker_(marker_path(partial_)), offset_(offset),
          progress_(progress), cancel_(cancel), tuning_(tuning) {}

    ~Transfer() {
        checkpoint_.reset();  // a checkpoint in flight still uses the file
        if (fd_ >= 0) ::close(fd_);
        // The handle goes before the header list, because libcurl uses the list without copying
        // it.
        if (easy_) curl_easy_cleanup(easy_);
        if (headers_) curl_slist_free_all(headers_);
    }

    // Success: the SHA-256 of the partial file's bytes as they now stand.
    std::expected<std::string, DownloadError> run() {
        ensure_curl_ready();
        std::string url = model_.url;
        for (int hop = 0; hop <= kMaxRedirects; ++hop) {
            // Each address is checked before it is requested, the first one as well as each
            // redirect target, because automatic following is switched off in perform.
            if (!download_url_allowed(url)) {
                return std::unexpected(DownloadError::bad_response(
                    hop == 0 ? "URL non HTTPS rifiutato: " + url : "reindirizzamento non HTTPS rifiutato: " + url));
            }
            auto next = perform(url);
            if (!next) return std::unexpected(next.error());
            if (!*next) {
                // The digest is closed once, after the hop that delivered the file. Redirect
                // bodies are dropped in take_piece and never enter it.
                std::string digest = hash_.finish();
                if (digest.empty()) return std::unexpected(DownloadError::io_error(
                    IoError::with_text(std::errc::not_supported, "SHA-256 non disponibile")));
                return digest;
            }
            url = **next;
        }
        // Reported as Network, so the download task may try again after a pause.
        return std::unexpected(DownloadError::network("troppi reindirizzamenti"));
    }

private:
    // Success with none: the body is complete; with a URL: follow it.
    std::expected<std::optional<std::string>, DownloadError> perform(const std::string& url) {
        // Each hop gets a fresh handle. The old one is released before its header list, and the
        // per-answer fields are cleared so that the previous redirect cannot decide this hop.
        // offset_ and hash_ are kept, since no hop before this one has written a body.
        if (easy_) curl_easy_cleanup(easy_);
        if (headers_) curl_slist_free_all(std::exchange(headers_, nullptr));
        easy_ = curl_easy_init();
        if (!easy_) return std::unexpected(DownloadError::bad_response("libcurl non inizializzabile"));
        status_ = 0;
        response_headers_.clear();
        redirect_ = false;
        error_.reset();
        // An empty buffer tells client_text that libcurl left no detail and the general text for
        // the code must do.
        errbuf_[0] = '\0';

        const bool plain_local = url.starts_with("http://");
        curl_easy_setopt(easy_, CURLOPT_URL, url.c_str());
        // Limits libcurl to the scheme of this address. Plain http has passed download_url_allowed
        // just for 127.0.0.1.
        curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, plain_local ? "http" : "https");
        curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 0L);  // every hop is checked here
        // Keeps libcurl from using signals for its timeouts, since a signal handler acts on the
        // whole process.
        curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT, static_cast<long>(tuning_.connect_timeout.count()));
        // Together with the next option this ends a stalled transfer: less than 1 byte per second
        // throughout read_timeout. There is no limit on the total time, which for a large file can
        // be long.
        curl_easy_setopt(easy_, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(easy_, CURLOPT_LOW_SPEED_TIME, static_cast<long>(tuning_.read_timeout.count()));
        curl_easy_setopt(easy_, CURLOPT_BUFFERSIZE, kReceiveBuffer);
        curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, errbuf_);
        curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &Transfer::on_header);
        curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
        curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &Transfer::on_body);
        curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
        // Progress is off by default in libcurl. Switching it on makes on_tick run even while no
        // data arrives, so a cancel is noticed on a silent connection.
        curl_easy_setopt(easy_, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(easy_, CURLOPT_XFERINFOFUNCTION, &Transfer::on_tick);
        curl_easy_setopt(easy_, CURLOPT_XFERINFODATA, this);
        // With 1000 trusted bytes the header is "Range: bytes=1000-". The server may still send
        // the whole file with 200, and the header check handles both answers.
        if (offset_ > 0) {
            headers_ = curl_slist_append(nullptr, fmt::format("Range: bytes={}-", offset_).c_str());
            curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headers_);
        }

        const CURLcode code = curl_easy_perform(easy_);
        // A callback that refuses data makes libcurl return a general write error, so the reason
        // stored by the callback takes precedence over the code.
        if (error_) {
            // A cancelled transfer first secures what it wrote, so the next attempt can resume
            // there. writing_ also tells that checkpoint_ exists.
            if (writing_ && cancelled()) {
                if (auto saved = checkpoint(); !saved) return std::unexpected(saved.error());
            }
            return std::unexpected(*error_);
        }
        if (redirect_) {
            char* target = nullptr;
            // libcurl resolves a relative Location against the current address. The text belongs
            // to the handle, so it is copied into a string before the next hop cleans the handle
            // up.
            curl_easy_getinfo(easy_, CURLINFO_REDIRECT_URL, &target);
            if (!target) return std::unexpected(status_error(status_));
            return std::optional<std::string>(target);
        }
        // No answer was accepted for writing. A malformed address or unsupported scheme would fail
        // the same way each time and is final; the other codes are split into nobody reached and a
        // connection that failed later.
        if (!writing_) {
            if (code == CURLE_URL_MALFORMAT || code == CURLE_UNSUPPORTED_PROTOCOL) {
                return std::unexpected(DownloadError::bad_response(client_text(code)));
            }
            if (unreachable(code)) return std::unexpected(DownloadError::no_connection(client_text(code)));
            return std::unexpected(DownloadError::network(code == CURLE_OK ? "risposta senza intestazioni"
                                                                            : client_text(code)));
        }
        // The body ended, whole or cut: what arrived is forced to disk first.
        if (auto saved = checkpoint(); !saved) return std::unexpected(saved.error());
        if (progress_) progress_(done_, model_.size);
        // Checked after the checkpoint, so a connection cut halfway leaves its bytes recorded and
        // the retry continues from them.
        if (code != CURLE_OK) return std::unexpected(DownloadError::network(client_text(code)));
        return std::optional<std::string>{};
    }

    std::string client_text(CURLcode code) const {
        return errbuf_[0] != '\0' ? std::string(errbuf_) : std::string(curl_easy_strerror(code));
    }

    bool cancelled() const { return cancel_ && cancel_->load(); }

    // Names are stored in lower case, so callers must pass lower case. The first of several equal
    // headers wins, and the view is valid until the header list is cleared.
    std::optional<std::string_view> header(std::string_view name) const {
        for (const auto& [n, v] : response_headers_) {
            if (n == name) return std::string_view(v);
        }
        return std::nullopt;
    }

    // The answer's headers are complete: decide whether its body goes to disk.
    bool on_headers_complete() {
        long status = 0;
        curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
        status_ = status;
        if (status >= 100 && status < 200) return true;  // an interim answer; the real one follows
        // The body of a redirect is let through and dropped, so the request ends normally and
        // perform can ask libcurl for the target.
        if (status >= 300 && status < 400 && header("location")) {
            redirect_ = true;
            return true;
        }
        if (status == 206) {
            const auto range = parse_content_range(header("content-range"));
            // The part must begin exactly at our offset and belong to a file of the expected size.
            // With offset 1000 and size 5000, "bytes 1000-4999/5000" passes and "bytes
            // 0-4999/5000" does not; appending the latter would corrupt the file.
            if (!range || range->first != offset_ || range->second != model_.size) {
                discard_partial_download(partial_);
                error_ = status_error(status);
                return false;
            }
        } else if (status >= 200 && status < 300) {
            curl_off_t length = -1;
            curl_easy_getinfo(easy_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
            // An unknown or different length is refused before the partial is opened. A sign-in
            // page sent with status 200 therefore does not cost the bytes already kept.
            if (length < 0 || static_cast<std::uint64_t>(length) != model_.size) {
                error_ = DownloadError::bad_response(fmt::format(
                    "risposta inattesa: {} byte invece di {}",
                    length < 0 ? std::string("None") : fmt::format("Some({})", length), model_.size));
                return false;
            }
            // open_partial then cuts the file to nothing, so the full body is not appended to the
            // old bytes.
            offset_ = 0;  // the server sends the whole file
        } else {
            error_ = status_error(status);
            return false;
        }
        return open_partial();
    }

    bool open_partial() {
        auto opened = platform::open_own_file(partial_, platform::OwnFileMode::keep);
        if (!opened) {
            error_ = DownloadError::io_error(IoError::from(opened.error()));
            return false;
        }
        // From here the descriptor belongs to this object, and the destructor closes it.
        fd_ = opened->file.release();
        if (opened->replaced) {
            // Put there since the start of this attempt: the bytes the answer
            // continues are gone, so the next attempt starts from the beginning.
            llm::download_log()->warn("{}", platform::replaced_file_note(partial_, *opened->replaced));
            if (offset_ > 0) {
                error_ = DownloadError::io_error(IoError::from(platform::not_a_file_error()));
                return false;
            }
        }
        // Bytes beyond the trusted count are dropped.
        if (::ftruncate(fd_, static_cast<off_t>(offset_)) != 0) return fail_io(errno);
        if (::lseek(fd_, static_cast<off_t>(offset_), SEEK_SET) < 0) return fail_io(errno);
        // Written before any new byte. When a full answer replaces a partial, an old count left in
        // the marker would vouch for new data that has not been forced to disk.
        if (auto m = write_marker(marker_, offset_); !m) {
            error_ = DownloadError::io_error(m.error());
            return false;
        }
        if (!hash_kept_prefix()) return false;
        checkpoint_ = std::make_unique<DiskCheckpoint>(fd_, marker_);
        done_ = offset_;
        last_checkpoint_ = done_;
        // The first report comes before any body byte is written; in the download task it sets
        // under_way.
        if (progress_) progress_(done_, model_.size);
        last_report_done_ = done_;
        last_report_time_ = std::chrono::steady_clock::now();
        // Set last, once the file, digest and checkpoint are ready: take_piece drops data until
        // then, and perform reads it as permission to make a checkpoint.
        writing_ = true;
        return true;
    }

    // The bytes kept from earlier attempts enter the digest first, read back
    // from the file, so the digest covers the file as it will stand.
    bool hash_kept_prefix() {
        std::vector<char> block(1 << 20);
        for (std::uint64_t pos = 0; pos < offset_;) {
            // Reading back a large prefix takes time, and libcurl calls no callback meanwhile
            // because this runs inside one of them.
            if (cancelled()) {
                error_ = DownloadError::network("download annullato");
                return false;
            }
            const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), offset_ - pos));
            // pread leaves the file position alone, so writing still starts at the offset set by
            // lseek.
            const ssize_t n = ::pread(fd_, block.data(), want, static_cast<off_t>(pos));
            if (n < 0 && errno == EINTR) continue;
            // End of file before offset_ means the file shrank underneath; treating it as an error
            // also keeps the loop from running forever.
            if (n <= 0) return fail_io(n < 0 ? errno : EIO);
            hash_.update(block.data(), static_cast<std::size_t>(n));
            pos += static_cast<std::uint64_t>(n);
        }
        return true;
    }

    bool fail_io(int err) {
        // Storing the error and returning false makes the calling callback return a short count,
        // which stops libcurl.
        error_ = DownloadError::io_error(IoError::from_errno(err));
        return false;
    }

    // Forces the data to disk and records the count in the marker.
    std::expected<void, DownloadError> checkpoint() {
        // Unlike request in take_piece, this finishes the checkpoint before the transfer goes on
        // to report its end.
        if (auto saved = checkpoint_->complete(done_); !saved) {
            return std::unexpected(DownloadError::io_error(saved.error()));
        }
        last_checkpoint_ = done_;
        return {};
    }

    bool take_piece(const char* data, std::size_t n) {
        // Looked at for each piece, in addition to on_tick, so no further data is written after a
        // cancel is seen.
        if (cancelled()) {
            error_ = DownloadError::network("download annullato");
            return false;
        }
        if (redirect_ || !writing_) return true;  // the body of an answer that is not the file
        done_ += n;
        // Tested before the write, so the file does not grow past the expected size. Its contents
        // cannot be the model, so partial and marker are both removed and the next attempt starts
        // from zero.
        if (done_ > model_.size) {
            checkpoint_.reset();  // let a checkpoint in flight finish before the files go
            ::close(std::exchange(fd_, -1));
            writing_ = false;
            discard_partial_download(partial_);
            error_ = DownloadError::bad_response("il file scaricato è più grande del previsto");
            return false;
        }
        // write may take less than it was given, so the rest is offered again. The digest receives
        // just the bytes the file accepted, which keeps the two in step.
        while (n > 0) {
            const ssize_t w = ::write(fd_, data, n);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) return fail_io(w < 0 ? errno : EIO);
            hash_.update(data, static_cast<std::size_t>(w));
            data += w;
            n -= static_cast<std::size_t>(w);
        }
        if (done_ - last_checkpoint_ >= tuning_.checkpoint_bytes) {
            auto started = checkpoint_->request(done_);
            if (!started) {
                error_ = DownloadError::io_error(started.error());
                return false;
            }
            // When no checkpoint was started the count stays as it was, so the next piece asks
            // again.
            if (*started) last_checkpoint_ = done_;
        }
        const auto now = std::chrono::steady_clock::now();
        // Reports at every half percent or after the interval, whichever comes first. For a file
        // of 2000000000 bytes that is every 10000000 bytes; on a slow connection the interval
        // keeps the figures moving.
        if ((done_ - last_report_done_) * 200 >= model_.size || now - last_report_time_ >= tuning_.report_interval) {
            if (progress_) progress_(done_, model_.size);
            last_report_done_ = done_;
            last_report_time_ = now;
        }
        return true;
    }

    static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* self_ptr) {
        auto* self = static_cast<Transfer*>(self_ptr);
        const std::size_t n = size * count;
        std::string_view line(data, n);
        // A status line opens a new set of headers. After an interim answer such as 100, its
        // headers must not mix with those of the real one.
        if (line.starts_with("HTTP/")) {
            self->response_headers_.clear();
            self->redirect_ = false;
            return n;
        }
        // The empty line ends the headers. Returning 0 for a line that has bytes makes libcurl
        // abort, and error_ then holds the reason.
        if (line == "\r\n" || line == "\n") return self->on_headers_complete() ? n : 0;
        const auto colon = line.find(':');
        if (colon != std::string_view::npos) {
            std::string_view value = line.substr(colon + 1);
            while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) value.remove_suffix(1);
            while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
            self->response_headers_.emplace_back(ascii_lower(trim_ascii_space(line.substr(0, colon))), std::string(value));
        }
        return n;
    }

    static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* self_ptr) {
        auto* self = static_cast<Transfer*>(self_ptr);
        // Any count other than the one received tells libcurl to stop the transfer.
        return self->take_piece(data, size * count) ? size * count : 0;
    }

    static int on_tick(void* self_ptr, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
        auto* self = static_cast<Transfer*>(self_ptr);
        if (!self->cancelled()) return 0;
        // An error stored earlier by another callback is kept, since it is the real cause; the
        // nonzero return ends the transfer.
        if (!self->error_) self->error_ = DownloadError::network("download annullato");
        return 1;
    }

    const ModelConfig& model_;
    fs::path partial_;
    fs::path marker_;
    // Trusted bytes at the start of the partial. It becomes 0 when the server sends the whole file
    // instead of the requested rest.
    std::uint64_t offset_;
    const DownloadProgressFn& progress_;
    const std::atomic<bool>* cancel_;
    const TransferTuning& tuning_;

    CURL* easy_ = nullptr;
    curl_slist* headers_ = nullptr;
    // libcurl writes here during the request, so the buffer must live as long as the handle.
    char errbuf_[CURL_ERROR_SIZE] = {};
    long status_ = 0;
    std::vector<std::pair<std::string, std::string>> response_headers_;
    bool redirect_ = false;
    std::optional<DownloadError> error_;

    int fd_ = -1;
    std::unique_ptr<DiskCheckpoint> checkpoint_;
    BackgroundSha256 hash_;
    bool writing_ = false;
    // Counts from the start of the file, kept prefix included, so it compares directly with the
    // model's size and is what the marker records.
    std::uint64_t done_ = 0;
    std::uint64_t last_checkpoint_ = 0;
    std::uint64_t last_report_done_ = 0;
    std::chrono::steady_clock::time_point last_report_time_;
};

// Steps 2 to 5 of a download: the folder, and the offset the disk vouches for.
std::expected<std::uint64_t, DownloadError> trusted_offset(const ModelConfig& model, const fs::path& models_dir) {
    std::error_code ec;
    fs::create_directories(models_dir, ec);
    if (ec) return std::unexpected(DownloadError::io_error(IoError::from(ec)));
    const fs::path partial = partial_file_path(model, models_dir);
    // Only a regular file at the partial's name holds bytes of the model: a
    // link's target is not ours to write, and a FIFO would hold the download.
    for (const fs::path& own : {partial, marker_path(partial)}) {
        auto cleared = platform::clear_own_file_name(own);
        if (!cleared) return std::unexpected(DownloadError::io_error(IoError::from(cleared.error())));
        if (*cleared) llm::download_log()->warn("{}", platform::replaced_file_note(own, **cleared));
    }
    std::uint64_t part_len = 0;
    // A partial that does not exist leaves the length at 0, which makes the offset 0 whatever the
    // marker says.
    if (const auto len = fs::file_size(partial, ec); !ec) part_len = len;
    // The smaller count wins. A file of 1500 bytes with a marker of 1000 resumes at 1000, as the
    // rest may not have reached the disk; a file of 800 with that marker resumes at 800.
    std::uint64_t offset = std::min(part_len, read_marker(marker_path(partial)));
    // More trusted bytes than the model has cannot be a prefix of it. An offset equal to the size
    // is kept, and download_model then goes straight to verification.
    if (offset > model.size) {
        discard_partial_download(partial);
        offset = 0;
    }
    return offset;
}

}  // namespace

bool download_url_allowed(std::string_view url) {
    // libcurl's own parser is used, so the host checked here is read by the same rules as the host
    // contacted later.
    CURLU* u = curl_url();
    if (!u) return false;
    const std::string text(url);
    bool allowed = false;
    if (curl_url_set(u, CURLUPART_URL, text.c_str(), 0) == CURLUE_OK) {
        char* scheme = nullptr;
        char* host = nullptr;
        curl_url_get(u, CURLUPART_SCHEME, &scheme, 0);
        curl_url_get(u, CURLUPART_HOST, &host, 0);
        const std::string s = scheme ? ascii_lower(std::string_view(scheme)) : std::string();
        allowed = s == "https" || (s == "http" && host && std::string_view(host) == "127.0.0.1");
        curl_free(scheme);
        curl_free(host);
    }
    curl_url_cleanup(u);
    return allowed;
}

std::optional<std::uint64_t> parse_unsigned_text(std::string_view text) {
    text = trim_ascii_space(text);
    // One leading plus sign is accepted. A minus sign fails in the loop, and so does a second
    // plus.
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        // Tests for overflow before multiplying: 18446744073709551615 is accepted, and the same
        // number ending in 6 gives none.
        if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> parse_content_range(std::optional<std::string_view> value) {
    if (!value) return std::nullopt;
    for (char c : *value) {
        if (c != '\t' && (c < ' ' || c > '~')) return std::nullopt;
    }
    if (value->size() < 6 || !value->starts_with("bytes ")) return std::nullopt;
    const std::string_view rest = value->substr(6);
    const auto slash = rest.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const std::string_view range = rest.substr(0, slash);
    const auto first = parse_unsigned_text(range.substr(0, range.find('-')));
    const auto complete = parse_unsigned_text(rest.substr(slash + 1));
    if (!first || !complete) return std::nullopt;
    return std::pair{*first, *complete};
}

std::expected<std::string, IoError> hash_file_blocking(const fs::path& path, const std::atomic<bool>* cancel) {
    // A regular file only: the open of a FIFO at the model's name would never end.
    auto opened = platform::open_regular_file(path);
    if (!opened) return std::unexpected(IoError::from(opened.error()));
    const int fd = opened->release();
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    Sha256 hash;
    std::vector<unsigned char> block(kHashBlock);
    for (;;) {
        // Looked at before each block of 1 MiB, so a cancel does not wait for a file of several
        // gigabytes to be read.
        if (cancel && cancel->load()) {
            ::close(fd);
            return std::unexpected(IoError::with_text(std::errc::operation_canceled, "annullato"));
        }
        const ssize_t n = ::read(fd, block.data(), block.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // errno is saved before close, which may overwrite it.
            const auto e = IoError::from_errno(errno);
            ::close(fd);
            return std::unexpected(e);
        }
        if (n == 0) break;
        hash.update(block.data(), static_cast<std::size_t>(n));
    }
    ::close(fd);
    std::string digest = hash.hex_digest();
    // An empty digest means the algorithm was unavailable. It is reported as an error, because as
    // a digest it would read as a damaged file and get the download deleted.
    if (digest.empty()) return std::unexpected(IoError::with_text(std::errc::not_supported, "SHA-256 non disponibile"));
    return digest;
}

void discard_partial_download(const fs::path& partial) {
    std::error_code ec;
    // Failures are ignored. If the program stops between the two removals, the marker left behind
    // does no harm: without the partial, the trusted offset is 0.
    fs::remove(partial, ec);
    fs::remove(marker_path(partial), ec);
}

fs::path partial_file_path(const ModelConfig& model, const fs::path& models_dir) {
    // Resuming relies on this path being the same each time for the same model and folder.
    return models_dir / temporary_name(model_file_name(model), "", ".part");
}

fs::path marker_path(const fs::path& partial) { return temporary_path_beside(partial, "", ".ok"); }

std::uint64_t partial_download_size(const ModelConfig& model, const fs::path& models_dir) {
    std::error_code ec;
    // The size as it stands on disk, which can exceed the trusted count in the marker. Any error,
    // a file that does not exist included, gives 0.
    const auto size = fs::file_size(partial_file_path(model, models_dir), ec);
    return ec ? 0 : size;
}

std::uint64_t read_marker(const fs::path& marker) {
    // A byte count: twenty digits at the most.
    const auto text = platform::read_own_file(marker, 64);
    // A marker that is absent, unreadable or not a number counts as 0, so in doubt the download
    // starts again.
    return text ? parse_unsigned_text(*text).value_or(0) : 0;
}

// Blocks the calling thread for the whole transfer; download_model runs it through run_blocking.
std::expected<std::string, DownloadError> fetch_model_file(const ModelConfig& model, const fs::path& partial,
                                                    std::uint64_t offset, const DownloadProgressFn& progress,
                                                    const std::atomic<bool>* cancel, const TransferTuning& tuning) {
    Transfer transfer(model, partial, offset, progress, cancel, tuning);
    return transfer.run();
}

// A coroutine that takes its data by value, so the caller's copies may go while it is suspended.
// rt and the flag behind cancel are not copied and must stay valid until it ends.
asio::awaitable<std::expected<fs::path, DownloadError>> download_model(Runtime& rt, ModelConfig model,
                                                                       fs::path models_dir,
                                                                       FreeSpaceQuery free_space,
                                                                       DownloadProgressFn progress,
                                                                       const std::atomic<bool>* cancel,
                                                                       TransferTuning tuning) {
    using Result = std::expected<fs::path, DownloadError>;
    auto logger = llm::download_log();
    const fs::path final_path = model_path(model, models_dir);
    const auto report = [&](std::uint64_t done, std::uint64_t total) {
        if (progress) progress(done, total);
    };
    const auto stopped = [&] { return cancel && cancel->load(); };

    // With the file already in place nothing is fetched, but full progress is still reported, so
    // whoever waits for the first report is released.
    if (co_await rt.run_blocking([&] { return model_file_present(model, models_dir); })) {
        report(model.size, model.size);
        co_return final_path;
    }
    const auto offset = co_await rt.run_blocking([&] { return trusted_offset(model, models_dir); });
    if (!offset) co_return Result(std::unexpect, offset.error());
    const fs::path partial = partial_file_path(model, models_dir);

    if (free_space) {
        const auto free = co_await rt.run_blocking([&] { return free_space(models_dir); });
        if (!free) {
            // Not knowing the free space does not stop the download; a disk that really is full
            // shows up later as a write error.
            logger->warn("spazio libero non disponibile: {}", free.error().message);
        } else {
            // Just the bytes still to come need room: with size 5000 and offset 2000 it is 3000
            // plus the margin. trusted_offset returns at most the model's size, so the subtraction
            // cannot wrap around.
            const std::uint64_t needed = model.size - *offset + kDownloadMargin;
            if (needed > *free) co_return Result(std::unexpect, DownloadError::no_space(needed, *free));
        }
    }
    if (stopped()) co_return Result(std::unexpect, DownloadError::network("download annullato"));

    // The transfer hashes what it writes; a file completed earlier is read.
    std::optional<std::string> streamed_digest;
    // An offset equal to the size means an earlier run got all the bytes but did not reach the
    // rename, so there is nothing to request.
    if (*offset < model.size) {
        auto fetched = co_await rt.run_blocking(
            [&] { return fetch_model_file(model, partial, *offset, progress, cancel, tuning); });
        if (!fetched) co_return Result(std::unexpect, fetched.error());
        streamed_digest = std::move(*fetched);
    }

    const auto length = co_await rt.run_blocking([&]() -> std::expected<std::uint64_t, IoError> {
        std::error_code ec;
        const auto size = fs::file_size(partial, ec);
        if (ec) return std::unexpected(IoError::from(ec));
        return size;
    });
    if (!length) co_return Result(std::unexpect, DownloadError::io_error(length.error()));
    // Measured on disk, apart from what the transfer counted. The error is of kind Network, so the
    // download task may try again.
    if (*length != model.size) {
        co_return Result(std::unexpect,
                         DownloadError::network(fmt::format("download incompleto: {} di {} byte", *length, model.size)));
    }

    // (No co_await inside a conditional expression: GCC 12 miscompiles it.)
    std::expected<std::string, IoError> digest = std::unexpected(IoError{});
    if (streamed_digest) {
        digest = std::move(*streamed_digest);
    } else {
        digest = co_await rt.run_blocking([&] { return hash_file_blocking(partial, cancel); });
    }
    // Tested before the digest, because a cancelled hash_file_blocking returns an error that would
    // otherwise be reported as a disk failure.
    if (stopped()) co_return Result(std::unexpect, DownloadError::network("download annullato"));
    if (!digest) co_return Result(std::unexpect, DownloadError::io_error(digest.error()));
    // The configured digest may carry spaces around it or capital letters.
    if (!equal_ignoring_ascii_case(*digest, trim_ascii_space(model.sha256))) {
        logger->error("SHA-256 del modello errato: atteso {}, ottenuto {}", model.sha256, *digest);
        co_await rt.run_blocking([&] {
            // Without the removal the next attempt would find a complete partial, skip the
            // transfer and fail on the same digest again.
            discard_partial_download(partial);
            return 0;
        });
        co_return Result(std::unexpect, DownloadError::sha256_mismatch());
    }

    const auto renamed = co_await rt.run_blocking([&]() -> std::expected<void, IoError> {
        std::error_code ec;
        // The final name appears after length and digest have passed, so a file with that name is
        // not a half-written download. Both names lie in the same folder, so no data is copied.
        fs::rename(partial, final_path, ec);
        if (ec) return std::unexpected(IoError::from(ec));
        // The new name must survive a power cut, or the finished file is gone.
        platform::sync_parent_folder(final_path);
        // Removed after the new name has been synced. A failure here is ignored, since the model
        // is already in place.
        fs::remove(marker_path(partial), ec);
        return {};
    });
    if (!renamed) co_return Result(std::unexpect, DownloadError::io_error(renamed.error()));
    report(model.size, model.size);
    co_return final_path;
}

}  // namespace norvik
